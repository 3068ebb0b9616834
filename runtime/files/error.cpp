#include "error.h"

#include <cerrno>

namespace runtime {

bool isNotReadyError(int number)
{
    switch (number) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EMEDIUMTYPE:
    case ESTALE:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case EREMOTEIO:
    case ENOLINK:
        return true;
    default:
        return false;
    }
}

Error::Error(ErrorKind kind, QString path, QString message)
    : m_kind(kind),
      m_path(std::move(path)),
      m_message(std::move(message)),
      m_utf8(m_message.toUtf8())
{ }

} // namespace runtime
