// Registry export files: the hive parser, its writer, and a change made the
// way the store's read-modify-write makes one.

#include "fuzz/entries/fuzzentries.h"
#include "fuzz/entries/fuzzsupport.h"
#include "platform/hoststore/registrystore.h"

namespace qvn::fuzz {

int fuzzOneRegistry(const uint8_t* data, size_t size)
{
    constexpr const char* E = "registry";
    const QString root = QStringLiteral("HKEY_LOCAL_MACHINE");
    RegHive hive = RegHive::parse(inputBytes(data, size), root);

    for (const RegKey& key : hive.keys()) {
        QVN_FUZZ_EXPECT(E, hive.key(key.path) != nullptr);
        hive.subKeyNames(key.path);
        for (const auto& [name, value] : key.values) {
            QVN_FUZZ_EXPECT(E, hive.value(key.path, name).has_value());
            value.rawData();
        }
    }

    // What the store writes reads back as the same hive, and writing that
    // again gives the same bytes: a file the suite wrote never drifts.
    const QByteArray written = hive.serialize();
    const RegHive again = RegHive::parse(written, root);
    QVN_FUZZ_EXPECT(E, again.serialize() == written);
    QVN_FUZZ_EXPECT(E, again.keys().size() == hive.keys().size());

    // One change and one removal, as a program's write makes them.
    // A sub-key of the first key read, as the store names it (no empty part).
    const QString parent = hive.keys().isEmpty() ? QStringLiteral("Software") : hive.keys().first().path;
    const QString path = parent.isEmpty() ? QStringLiteral("Fuzz") : parent + QStringLiteral("\\Fuzz");
    hive.setValue(path, QStringLiteral("Value"), RegValue::makeDWord(1));
    QVN_FUZZ_EXPECT(E, hive.value(path, QStringLiteral("value")) == RegValue::makeDWord(1));
    const RegHive changed = RegHive::parse(hive.serialize(), root);
    QVN_FUZZ_EXPECT(E, changed.value(path, QStringLiteral("Value")) == RegValue::makeDWord(1));
    if (!hive.keys().isEmpty())
        hive.removeKey(hive.keys().first().path);
    hive.serialize();
    return 0;
}

}  // namespace qvn::fuzz
