/*
 * Fills an Error; m_utf8 converts m_message, so it must be declared after it.
 */
#include "error.h"

namespace runtime {

Error::Error(Cause cause, QString path, QString message)
    : m_cause(cause),
      m_path(std::move(path)),
      m_message(std::move(message)),
      m_utf8(m_message.toUtf8())
{ }

} // namespace runtime
