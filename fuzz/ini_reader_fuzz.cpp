// The settings file reader under libFuzzer: the bytes of a file are decoded by their mark,
// parsed into the content, written back and read again; every value goes through the value
// forms; the same bytes go through the file storage on a real (memory-backed) file.
//
// What must hold for any input, beyond not crashing:
// - a rewritten content reads back as itself (the rewrite is a fixed point), in the
//   encoding the file was read in;
// - bytes without a mark survive the code page both ways;
// - a key is found as a plain scan of the entries finds it, after writes and deletes too;
// - a value written under a key reads back; a whole number reads back from its text; a
//   floating value read from the file writes back as the same 20 digits;
// - the storage on a file sees the content the in-memory reader sees, and its rewrite
//   holds exactly the encoded content.
#include "fuzz/FuzzCheck.h"
#include "platform/core/Errors.h"
#include "platform/settings/Extended80.h"
#include "platform/settings/IniContent.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/settings/IniValueForms.h"
#include "platform/settings/Windows1252.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace atalaya;

// Bounds that keep one input cheap: lookups are linear in a section's entries.
constexpr int kMaxSectionsVisited = 16;
constexpr int kMaxKeysVisited = 16;

QString* g_fileName = nullptr;

void removeFolder() {
    if (g_fileName) QDir(QFileInfo(*g_fileName).absolutePath()).removeRecursively();
}

void exerciseValue(const QString& text) {
    (void)IniValueForms::parseBoolean(text);

    const auto n = IniValueForms::parseInteger(text);
    if (n) FUZZ_CHECK(IniValueForms::parseInteger(IniValueForms::formatInteger(*n)) == n);
    bool raised = false;
    try {
        FUZZ_CHECK(IniValueForms::readInteger(text) == n.value_or(0));
    } catch (const EConvertError&) {
        raised = true;
    }
    FUZZ_CHECK(raised == !n.has_value());

    static const QLocale locales[] = {QLocale::c(), QLocale(QLocale::Spanish, QLocale::Spain)};  // "." and ","
    for (const QLocale& locale : locales) {
        try {
            const Extended80 f = IniValueForms::readFloating(text, Extended80(), locale);
            (void)f.toLongDouble();
            const double d = f.toDouble();
            FUZZ_CHECK(Extended80::fromHex(f.toHex()) == f);
            FUZZ_CHECK(IniValueForms::readFloating(IniValueForms::formatFloating(f), Extended80(), locale) == f);
            if (!std::isnan(d)) FUZZ_CHECK(Extended80::fromDouble(d).toDouble() == d);
        } catch (const EConvertError&) {
        }
        if (const auto v = IniValueForms::parseLocaleFloat(text, locale)) (void)Extended80::fromLongDouble(*v);
    }
    if (const auto hex = Extended80::fromHex(text)) FUZZ_CHECK(hex->toHex() == text.toUpper());
}

// The lookup as a plain scan: the first section and then the first entry whose names
// match by the content's letter-case rule. The content's key index must answer as this does.
std::optional<QString> scannedValue(const IniContent& content, const QString& section, const QString& key) {
    for (const auto& s : content.sections()) {
        if (!IniContent::sameName(s.name, section)) continue;
        for (const QString& e : s.entries) {
            const qsizetype eq = e.indexOf(QLatin1Char('='));
            if (eq >= 0 && IniContent::sameName(QStringView(e).left(eq), key)) return e.mid(eq + 1);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void checkLookups(const IniContent& content, const QString& section, const QString& key) {
    for (const QString& spelled : {key, key.toUpper(), key.toLower()}) {
        FUZZ_CHECK(content.value(section, spelled) == scannedValue(content, section, spelled));
    }
}

void exerciseContent(IniContent content) {
    const IniContent original = content;  // the sections as read; content changes below
    int sectionsVisited = 0;
    for (const auto& section : original.sections()) {
        if (++sectionsVisited > kMaxSectionsVisited) break;
        FUZZ_CHECK(content.sectionExists(section.name));
        int keysVisited = 0;
        for (const QString& key : content.keys(section.name)) {
            if (++keysVisited > kMaxKeysVisited) break;
            checkLookups(content, section.name, key);
            const auto value = content.value(section.name, key);
            FUZZ_CHECK(value.has_value());
            exerciseValue(*value);
            if (keysVisited % 3 == 0) {  // a delete moves the entries after it
                content.deleteValue(section.name, key);
                checkLookups(content, section.name, key);
                continue;
            }
            if (!key.contains(QLatin1Char('='))) {
                const QString changed = *value + QStringLiteral("x");
                // Spelled in another letter case where that still matches ("ß" has no
                // one-letter upper case).
                const QString upper = key.toUpper();
                content.writeValue(section.name, IniContent::sameName(upper, key) ? upper : key, changed);
                FUZZ_CHECK(content.value(section.name, key) == changed);
                checkLookups(content, section.name, key);
            }
        }
        const QString fresh = QStringLiteral("Item%1").arg(keysVisited);
        if (!content.valueExists(section.name, fresh)) {
            content.writeValue(section.name, fresh, section.name);
            FUZZ_CHECK(content.value(section.name, fresh) == section.name);
            content.deleteValue(section.name, fresh);
            FUZZ_CHECK(!content.valueExists(section.name, fresh));
        }
    }
    const QString changedText = content.toText();
    FUZZ_CHECK(IniContent::parse(changedText).toText() == changedText);
}

QByteArray readAll(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void exerciseFile(const QByteArray& bytes, const QString& text, IniFileStorage::Encoding encoding) {
    {
        QFile file(*g_fileName);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }
    {
        IniFileStorage storage(*g_fileName);
        FUZZ_CHECK(storage.loadError().isEmpty());
        FUZZ_CHECK(storage.encoding() == encoding);
        FUZZ_CHECK(storage.content().toText() == text);
        {
            IniFileStorage::UpdateGroup group(storage);
            storage.writeString(QStringLiteral("FMainAtalayaTCP"), QStringLiteral("FormVersion"), QStringLiteral("0"));
        }
        FUZZ_CHECK(storage.rewriteCount() == 1);
        const QString rewritten = storage.content().toText();
        FUZZ_CHECK(readAll(*g_fileName) == IniFileStorage::encode(rewritten, encoding));
    }
    ::unlink(QFile::encodeName(*g_fileName).constData());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/atalaya-ini-fuzz-XXXXXX";
    if (QDir(QStringLiteral("/dev/shm")).exists()) folder = "/dev/shm/atalaya-ini-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    g_fileName = new QString(QFile::decodeName(folder) + QStringLiteral("/AtalayaTCP.ini"));
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    IniFileStorage::Encoding encoding{};
    const QString decoded = IniFileStorage::decode(bytes, &encoding);
    if (encoding == IniFileStorage::Encoding::Ansi) FUZZ_CHECK(Windows1252::encode(decoded) == bytes);
    FUZZ_CHECK(Windows1252::encode(Windows1252::decode(bytes)) == bytes);

    const IniContent content = IniContent::parse(decoded);
    const QString text = content.toText();
    FUZZ_CHECK(text.isEmpty() == content.isEmpty());
    FUZZ_CHECK(IniContent::parse(text).toText() == text);
    if (!text.isEmpty()) {
        IniFileStorage::Encoding again{};
        FUZZ_CHECK(IniFileStorage::decode(IniFileStorage::encode(text, encoding), &again) == text);
        FUZZ_CHECK(again == encoding);
    }

    exerciseContent(content);
    exerciseFile(bytes, text, encoding);
    return 0;
}
