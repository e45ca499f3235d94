// Initialisation files: every read of the profile rules over the file, then
// a write and a removal.

#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"
#include "platform/inifile/inifile.h"

namespace qvn::fuzz {

// Returns 0 on every input; a broken expectation is reported through QVN_FUZZ_EXPECT instead of
// through the return value.
int fuzzOneIni(const uint8_t* data, size_t size)
{
    constexpr const char* E = "ini";
    // IniFile takes a path, so the raw input is first written to the scratch file "fuzz.ini".
    const QString path = writeScratchFile(QStringLiteral("fuzz.ini"), inputBytes(data, size));
    IniFile ini(path);

    const QStringList sections = ini.readSections();
    for (const QString& section : sections) {
        // The results of sectionExists, parseInteger, readInteger and readBool are not checked;
        // these calls only have to run on any input.
        ini.sectionExists(section);
        for (const QString& key : ini.readSection(section)) {
            QVN_FUZZ_EXPECT(E, ini.valueExists(section, key));
            const QString value = ini.readString(section, key, QString());
            int number = 0;
            IniFile::parseInteger(value, &number);
            ini.readInteger(section, key, -1);
            ini.readBool(section, key, false);
        }
    }

    // A value written reads back, and the other sections stay readable.
    QVN_FUZZ_EXPECT(E, ini.writeString(QStringLiteral("fuzz"), QStringLiteral("key"),
                                       QStringLiteral("a=b;c")));
    // Written as "fuzz"/"key" and read as "FUZZ"/"KEY": the expectation holds only if lookups
    // ignore letter case and the '=' and ';' in the value come back unchanged.
    QVN_FUZZ_EXPECT(E, ini.readString(QStringLiteral("FUZZ"), QStringLiteral("KEY"), QString()) ==
                           QStringLiteral("a=b;c"));
    QVN_FUZZ_EXPECT(E, ini.writeInteger(QStringLiteral("fuzz"), QStringLiteral("n"), -7));
    QVN_FUZZ_EXPECT(E, ini.readInteger(QStringLiteral("fuzz"), QStringLiteral("n"), 0) == -7);
    QVN_FUZZ_EXPECT(E, ini.deleteKey(QStringLiteral("fuzz"), QStringLiteral("key")));
    if (!sections.isEmpty())
        QVN_FUZZ_EXPECT(E, ini.eraseSection(sections.first()));
    ini.readSections();
    return 0;
}

}  // namespace qvn::fuzz
