/*
 * Tests the INI text codec: parsing text into IniContent and writing it back,
 * letter-case-insensitive lookup of sections and keys, in-place edits, and how IniFileStorage
 * detects and writes an encoding from the byte-order mark, with Windows-1252 used when there is no
 * mark. Written-back text always ends each line in CR LF and follows each section with one blank
 * line. Each parameterized suite gives its cases a name, which PrintTo and the instantiation's
 * name generator use as the test's label. Each test builds its own content, so no state is shared
 * between tests.
 */
#include "platform/settings/IniContent.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/settings/Windows1252.h"

#include <gtest/gtest.h>

#include <ostream>

using atalaya::IniContent;
using atalaya::IniFileStorage;
using atalaya::Windows1252;
using Encoding = atalaya::IniFileStorage::Encoding;

namespace {

// ---- Reading and writing the text

struct ParseCase {
    const char* name;
    const char* text;
    // The expected toText output, in the normalized form with CR LF line ends and a blank line
    // after each section.
    const char* rewritten;  // the content written back
};

// gtest calls this overload to print a failing case by its name instead of dumping the struct's
// raw fields.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class IniText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IniText, ReadsAndWritesBack) {
    const ParseCase& c = GetParam();
    // The text is parsed and written back in one pass, so any line the parser drops is also
    // missing from the compared output.
    EXPECT_EQ(IniContent::parse(QString::fromUtf8(c.text)).toText(), QString::fromUtf8(c.rewritten));
}

// In the case "LinesBeforeFirstSectionDropped", "x=1" and "stray" come before any section, so the
// written-back text is only "[S]\r\nk=v\r\n\r\n". The last argument names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniText,
    ::testing::Values(
        ParseCase{"Empty", "", ""},
        ParseCase{"OnlyComments", "; a\r\n\r\n;b\n", ""},
        ParseCase{"LinesBeforeFirstSectionDropped", "x=1\nstray\n[S]\nk=v", "[S]\r\nk=v\r\n\r\n"},
        ParseCase{"AnyLineEnd", "[S]\rA=1\nB=2\r\nC=3", "[S]\r\nA=1\r\nB=2\r\nC=3\r\n\r\n"},
        ParseCase{"TrimmedBlanksTabsControls", "  [ Sec ]  \n\t key  =  a = b \x01\n", "[Sec]\r\nkey=a = b\r\n\r\n"},
        ParseCase{"CommentAndBlankLinesInsideSection", "[S]\n\n; note\nk=v\n   ;x\n", "[S]\r\nk=v\r\n\r\n"},
        ParseCase{"LineWithoutEqualsKept", "[S]\njust text\nk=\n", "[S]\r\njust text\r\nk=\r\n\r\n"},
        ParseCase{"EmptySectionKept", "[A]\n[B]\nk=1\n", "[A]\r\n\r\n[B]\r\nk=1\r\n\r\n"},
        ParseCase{"DuplicateKeysAndSectionsKept", "[S]\nk=1\nK=2\n[s]\nk=3\n",
                  "[S]\r\nk=1\r\nK=2\r\n\r\n[s]\r\nk=3\r\n\r\n"},
        ParseCase{"BracketsNeedBothEnds", "[S]\n[not a section\nnot]\n", "[S]\r\n[not a section\r\nnot]\r\n\r\n"},
        ParseCase{"BackslashInSectionName", "[FMainAtalayaTCP\\copiarA_Lines]\nCount=0\n",
                  "[FMainAtalayaTCP\\copiarA_Lines]\r\nCount=0\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniContent, MatchesSectionsAndKeysWithoutRegardToCase) {
    const IniContent c =
        IniContent::parse(QStringLiteral("[fmain]\nEDDNS_TEXT=1.2.3.4\nedDNS_Text=second\n[FMAIN]\nx=y\n"));
    EXPECT_TRUE(c.sectionExists(QStringLiteral("FMain")));
    EXPECT_EQ(c.value(QStringLiteral("FMain"), QStringLiteral("edDNS_Text")), QStringLiteral("1.2.3.4"));
    EXPECT_FALSE(c.value(QStringLiteral("FMain"), QStringLiteral("x")).has_value());  // the first section wins
    EXPECT_FALSE(c.value(QStringLiteral("Other"), QStringLiteral("x")).has_value());
}

// One letter-case rule for the key index and for every comparison of names: simple case
// folding per code point, a lone UTF-16 surrogate kept as it is.
struct CaseRuleCase {
    const char* name;
    QString a;
    QString b;
    bool same;
};

void PrintTo(const CaseRuleCase& c, std::ostream* os) { *os << c.name; }

class IniCaseRule : public ::testing::TestWithParam<CaseRuleCase> {};

// The rule must agree in both argument orders and also inside the parsed content, where the
// section name and the key are both spelled as a and then looked up as b.
TEST_P(IniCaseRule, IndexAndComparisonAgree) {
    const CaseRuleCase& c = GetParam();
    EXPECT_EQ(IniContent::sameName(c.a, c.b), c.same);
    EXPECT_EQ(IniContent::sameName(c.b, c.a), c.same);
    // The same pair through the content: as a section name and as a key, indexed.
    IniContent content = IniContent::parse(QStringLiteral("[") + c.a + QStringLiteral("]\r\n") + c.a +
                                           QStringLiteral("=1\r\n"));
    EXPECT_EQ(content.sectionExists(c.b), c.same);
    EXPECT_EQ(content.value(c.a, c.b), c.same ? std::optional<QString>(QStringLiteral("1")) : std::nullopt);
    // When the names match, this overwrites the key spelled as a. Otherwise it appends a second
    // key, so the section then has 1 or 2 keys.
    content.writeValue(c.a, c.b, QStringLiteral("2"));
    EXPECT_EQ(content.keys(c.a).size(), c.same ? 1 : 2);
    EXPECT_EQ(content.value(c.a, c.a), c.same ? QStringLiteral("2") : QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, IniCaseRule,
    ::testing::Values(
        CaseRuleCase{"AsciiLetters", QStringLiteral("edDNS_Text"), QStringLiteral("EDDNS_TEXT"), true},
        CaseRuleCase{"LatinLetters", QStringLiteral("C\u00c1MARA"), QStringLiteral("c\u00e1mara"), true},
        // A letter and a lone low surrogate: the letter folds, the surrogate stays.
        CaseRuleCase{"LoneSurrogateKept", QString(QChar(0x0102)) + QChar(0xDE6E),
                     QString(QChar(0x0103)) + QChar(0xDE6E), true},
        CaseRuleCase{"LoneSurrogateIsNoReplacementCharacter", QString(QChar(0x0102)) + QChar(0xDE6E),
                     QString(QChar(0x0103)) + QChar(0xFFFD), false},
        CaseRuleCase{"LoneHighSurrogateAtTheEnd", QStringLiteral("k") + QChar(0xD801),
                     QStringLiteral("K") + QChar(0xD801), true},
        // A letter beyond the 16-bit range, written as a surrogate pair (Deseret).
        CaseRuleCase{"SurrogatePairFolds", QStringLiteral("\U00010400"), QStringLiteral("\U00010428"), true},
        CaseRuleCase{"SharpSIsNotTwoLetters", QStringLiteral("stra\u00dfe"), QStringLiteral("STRASSE"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The file that made the fuzzer's index and scan disagree: a UTF-16BE file whose key holds
// a lone surrogate.
TEST(IniContent, KeyWithALoneSurrogateIsFoundOnlyAsSpelled) {
    const QByteArray bytes("\xFE\xFF\x00\x5B\x00\x5D\x00\x0D\x01\x02\xDE\x6E\x00\x3D", 14);
    const IniContent c = IniContent::parse(IniFileStorage::decode(bytes, nullptr));
    const QString key = QString(QChar(0x0102)) + QChar(0xDE6E);
    // The section is queried by an empty name and the value is empty, since nothing follows the
    // key's equals sign.
    EXPECT_EQ(c.value(QString(), key), QString());
    // toUpper leaves the lone surrogate as it is and only changes the letter's case, which the
    // folding ignores, so the key is still found.
    EXPECT_EQ(c.value(QString(), key.toUpper()), QString());
    EXPECT_EQ(c.value(QString(), key.toLower()), std::nullopt);  // toLower() makes the surrogate U+FFFD
    EXPECT_EQ(c.value(QString(), QString(QChar(0x0103)) + QChar(0xDE6E)), QString());
}

TEST(IniContent, ValuesKeepFurtherEqualsAndMayBeEmpty) {
    // Only the first '=' splits a line, so "a==b=c" gives "=b=c". "noequals" stays in the section
    // as a line but is not a value.
    const IniContent c = IniContent::parse(QStringLiteral("[S]\na==b=c\nempty=\nnoequals\n"));
    EXPECT_EQ(c.value(QStringLiteral("S"), QStringLiteral("a")), QStringLiteral("=b=c"));
    EXPECT_EQ(c.value(QStringLiteral("S"), QStringLiteral("empty")), QString());
    EXPECT_FALSE(c.valueExists(QStringLiteral("S"), QStringLiteral("noequals")));
}

TEST(IniContent, WritesInPlaceAppendsAndDeletes) {
    IniContent c = IniContent::parse(QStringLiteral("[Other]\nkeep=1\n[F]\nfirst=1\nEDDNS_TEXT=old\nlast=3\n"));
    // The section "f" matches "[F]", so the existing line is replaced where it stands. The key
    // takes the spelling passed here, and the trailing blank of the value is written out.
    c.writeValue(QStringLiteral("f"), QStringLiteral("edDNS_Text"), QStringLiteral("new value "));
    c.writeValue(QStringLiteral("F"), QStringLiteral("added"), QStringLiteral("4"));
    // No section matches "F\\list", so a new section is appended at the end of the file. The
    // deletes after this name a key or section that does not exist and change nothing.
    c.writeValue(QStringLiteral("F\\list"), QStringLiteral("Count"), QStringLiteral("0"));
    c.deleteValue(QStringLiteral("F"), QStringLiteral("FIRST"));
    c.deleteValue(QStringLiteral("F"), QStringLiteral("missing"));
    c.deleteValue(QStringLiteral("Missing"), QStringLiteral("x"));
    EXPECT_EQ(c.toText(), QStringLiteral("[Other]\r\nkeep=1\r\n\r\n"
                                         "[F]\r\nedDNS_Text=new value \r\nlast=3\r\nadded=4\r\n\r\n"
                                         "[F\\list]\r\nCount=0\r\n\r\n"));
    // keys lists the keys in file order: appended keys come last and deleted keys are gone.
    EXPECT_EQ(c.keys(QStringLiteral("F")), (QStringList{QStringLiteral("edDNS_Text"), QStringLiteral("last"),
                                                         QStringLiteral("added")}));
    // Blanks at the end of a value are written but lost at the next reading.
    EXPECT_EQ(IniContent::parse(c.toText()).value(QStringLiteral("F"), QStringLiteral("edDNS_Text")),
              QStringLiteral("new value"));
}

// ---- Encodings

struct EncodingCase {
    const char* name;
    QByteArray bytes;
    Encoding encoding;
};

// Both accented letters lie within Latin-1, so toLatin1 gives the same bytes Windows-1252 would,
// as the no-mark case relies on.
const QString kSpanish =
    QStringLiteral("[S]\r\nedAsunto_Text=Reinicio de la c\u00e1mara 1\r\nx=comunicaci\u00f3n\r\n\r\n");

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class IniEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(IniEncoding, FoundByMarkAndWrittenBackWithIt) {
    const EncodingCase& c = GetParam();
    Encoding found = Encoding::Ansi;
    EXPECT_EQ(IniFileStorage::decode(c.bytes, &found), kSpanish);
    EXPECT_EQ(found, c.encoding);
    EXPECT_EQ(IniFileStorage::encode(kSpanish, c.encoding), c.bytes);
}

// The helper writes the mark, then each UTF-16 unit in the chosen byte order. For example, 'S'
// (U+0053) becomes 00 53 in big-endian and 53 00 in little-endian.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar ch : text) {
        const char hi = static_cast<char>(ch.unicode() >> 8), lo = static_cast<char>(ch.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Marks, IniEncoding,
    ::testing::Values(EncodingCase{"Utf8", QByteArray("\xEF\xBB\xBF") + kSpanish.toUtf8(), Encoding::Utf8},
                      EncodingCase{"Utf16LE", utf16(kSpanish, false), Encoding::Utf16LE},
                      EncodingCase{"Utf16BE", utf16(kSpanish, true), Encoding::Utf16BE},
                      EncodingCase{"NoMarkIsWindows1252", kSpanish.toLatin1(), Encoding::Ansi}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniEncoding, Utf8WithoutMarkIsReadAsTheCodePage) {
    // found starts at a value other than the expected one, so the check below shows that decode
    // itself set it to Ansi.
    Encoding found = Encoding::Utf8;
    const QString text = IniFileStorage::decode(QStringLiteral("c\u00e1mara").toUtf8(), &found);
    EXPECT_EQ(found, Encoding::Ansi);
    EXPECT_EQ(text, QStringLiteral("c\u00c3\u00a1mara"));  // each byte of "á" is a letter of its own
    // Because every byte maps to a character and back, encoding as Ansi restores the original
    // UTF-8 bytes exactly.
    EXPECT_EQ(IniFileStorage::encode(text, Encoding::Ansi), QStringLiteral("c\u00e1mara").toUtf8());
}

TEST(Windows1252, MapsTheWholeByteRangeBothWays) {
    QByteArray all;
    // All 256 byte values are built, so the round trip below covers every byte the code page can
    // hold.
    for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
    const QString text = Windows1252::decode(all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));  // euro sign
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0x81], QChar(0x0081));  // undefined in the code page: the control character
    EXPECT_EQ(text[0xE1], QChar(0x00E1));
    EXPECT_EQ(Windows1252::encode(text), all);
    EXPECT_EQ(Windows1252::encode(QStringLiteral("\u0416\U0001F600\u00f3")), QByteArray("??\xF3"));
}

}  // namespace
