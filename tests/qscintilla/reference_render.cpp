// qscintilla_reference_render DIR: draws each text of the drawing table (rig.h) with Debian's own
// QScintilla, unpatched, into DIR/N.png, and writes the x of each of its characters into
// DIR/N.txt, for tst_qscintilla to compare with the patched engine's.
#include "rig.h"

#include <QApplication>
#include <QFile>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const std::vector<rig::Sample> table = rig::drawingTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const auto editor = rig::makeEditor();
        rig::setText(*editor, table[i].utf8);
        const QString base = dir + u'/' + QString::number(i);
        if (!rig::picture(*editor).save(base + u".png"))
            return 1;
        QFile xs(base + u".txt");
        if (!xs.open(QIODevice::WriteOnly))
            return 1;
        for (const long x : rig::characterXs(*editor))
            xs.write(QByteArray::number(qlonglong(x)) + '\n');
    }
    return 0;
}
