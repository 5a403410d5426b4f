/*
 * Drives FormStorage end to end against a real INI file in a temporary directory. A small test
 * form exposes five stored properties and two stored values; load builds an IniFileStorage and a
 * FormStorage over it. Apply and save are then run, and the file bytes are compared exactly. The
 * cases cover the first run, hand-edited files whose keys differ in case and spacing, and text
 * lists bounded by Count and by kMaxListLines. They also cover conversion failures and where they
 * stop apply or save, read-only files, stored values in extended or integer form, and window
 * placement restored only when it fits the current screens.
 */
#include "platform/core/Errors.h"
#include "platform/settings/FormStorage.h"
#include "platform/settings/IniContent.h"
#include "platform/settings/IniFileStorage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <ostream>

using atalaya::EConvertError;
using atalaya::Exception;
using atalaya::Extended80;
using atalaya::FormPlacement;
using atalaya::FormStorage;
using atalaya::IniFileStorage;
using atalaya::StoredProperty;
using Kind = atalaya::StoredProperty::Kind;

namespace {

// A small form with one property of each kind, in this stored order:
// edA.Text, lst.Lines, ck.Checked, num.Value, edB.Text; and the values lpr, ecos.
struct TestForm {
    // The top-level window: its object name FTest becomes the INI section, and the child widgets
    // below are owned by it through their parent argument.
    QWidget window;
    QLineEdit* edA = new QLineEdit(QStringLiteral("a default"), &window);
    QLineEdit* edB = new QLineEdit(QStringLiteral("b default"), &window);
    QCheckBox* ck = new QCheckBox(&window);
    // Held as a plain member rather than a widget, so tests can read and replace the list
    // directly; the trailing blank in the first line checks that item values are written
    // unchanged.
    QStringList lst{QStringLiteral("line 0 "), QStringLiteral("line 1")};
    qint64 num = 1000;

    TestForm() {
        window.setObjectName(QStringLiteral("FTest"));
        window.setGeometry(10, 20, 300, 200);
    }

    // Each entry pairs a dotted name with a kind, a getter and a setter; the lambdas capture this,
    // so the vector must not outlive the form. The expected files show the dot written as an
    // underscore (edA_Text), and the TextList entry stored in its own subsection rather than as a
    // key.
    std::vector<StoredProperty> props() {
        return {
            {QStringLiteral("edA.Text"), Kind::Text, [this] { return QVariant(edA->text()); },
             [this](const QVariant& v) { edA->setText(v.toString()); }},
            {QStringLiteral("lst.Lines"), Kind::TextList, [this] { return QVariant(lst); },
             [this](const QVariant& v) { lst = v.toStringList(); }},
            {QStringLiteral("ck.Checked"), Kind::Boolean, [this] { return QVariant(ck->isChecked()); },
             [this](const QVariant& v) { ck->setChecked(v.toBool()); }},
            {QStringLiteral("num.Value"), Kind::Integer, [this] { return QVariant(num); },
             [this](const QVariant& v) { num = v.toLongLong(); }},
            {QStringLiteral("edB.Text"), Kind::Text, [this] { return QVariant(edB->text()); },
             [this](const QVariant& v) { edB->setText(v.toString()); }},
        };
    }
};

class FormStorageTest : public ::testing::Test {
protected:
    // The process id in the template keeps concurrent test processes apart; QTemporaryDir removes
    // the directory when the fixture is destroyed.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/atalaya-formstorage-%1-XXXXXX").arg(::getpid())};
    QString file = dir.filePath(QStringLiteral("AtalayaTCP.ini"));
    TestForm form;
    std::unique_ptr<IniFileStorage> ini;
    // Built over *ini in load; being declared after ini, it is destroyed before it.
    std::unique_ptr<FormStorage> fs;

    // The load, as the window does it once its components exist.
    void load(std::optional<QByteArray> fileBytes = std::nullopt) {
        // The bytes must be on disk before the IniFileStorage is constructed, so that the
        // following apply sees them.
        if (fileBytes) put(file, *fileBytes);
        ini = std::make_unique<IniFileStorage>(file);
        fs = std::make_unique<FormStorage>(form.window, *ini);
        // Properties and stored-value names are set before any apply; the names lpr and ecos
        // become indices 0 and 1 for setStoredValue and storedValue.
        fs->setStoredProps(form.props());
        fs->setStoredValueNames({QStringLiteral("lpr"), QStringLiteral("ecos")});
    }
    static void put(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        // An ASSERT only works in a void function; on failure it returns from put and the test
        // goes on with whatever file was there.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray fileBytes() const {
        QFile f(file);
        // A missing file reads as the marker text, which no expected content equals.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    }
    // The error the apply raised, empty when it ended normally.
    QString applyError() {
        // Catches only the library's Exception, so the message text can be compared; any other
        // exception still fails the test.
        try {
            fs->apply();
        } catch (const Exception& e) {
            return e.message();
        }
        return {};
    }
    QString saveError() {
        try {
            fs->save();
        } catch (const Exception& e) {
            return e.message();
        }
        return {};
    }
    // "(width x height)" of the desktop that spans all monitors, without blanks: MinMaxPos(1024x768).
    static QString suffix() {
        QRect desktop;
        for (const QScreen* screen : QGuiApplication::screens()) desktop = desktop.united(screen->geometry());
        return QStringLiteral("(%1x%2)").arg(desktop.width()).arg(desktop.height());
    }
    // Builds the placement keys exactly as save writes them, with CRLF endings: MinMaxPos and
    // NormPos each appear first with the desktop suffix and then plain. The designed geometry
    // (10,20,300,200) gives norm 10,20,310,220, since the text is left, top, right, bottom.
    QString placementLines(const QString& norm, int showCmd = 1) const {
        const QString mm = QStringLiteral("-1,-1,-1,-1");
        return QStringLiteral("ShowCmd=%1\r\nFlags=0\r\nPixelsPerInch=%2\r\nMinMaxPos%3=%4\r\nMinMaxPos=%4\r\n"
                              "NormPos%3=%5\r\nNormPos=%5\r\n")
            .arg(showCmd)
            .arg(FormPlacement(const_cast<QWidget&>(form.window)).pixelsPerInch())
            .arg(suffix(), mm, norm);
    }
};

TEST_F(FormStorageTest, FirstRunWritesAnEmptyFileThenTheFullOrderedContent) {
    load();
    // rewriteCount counts whole-file writes, so the deltas show that the apply and the save each
    // write the file exactly once.
    const int rewrites = ini->rewriteCount();
    EXPECT_EQ(applyError(), QString());
    EXPECT_EQ(ini->rewriteCount(), rewrites + 1);  // the whole apply is one rewrite
    // With no file on the first run, the apply leaves an empty file behind and every property
    // keeps its designed value.
    EXPECT_EQ(fileBytes(), QByteArray());
    EXPECT_EQ(form.edA->text(), QStringLiteral("a default"));
    EXPECT_TRUE(fs->applied());

    // Value 0 given as a double is saved as the twenty hex digits of its extended form; value 1
    // given as an int32 is saved as a decimal integer, as the expected lpr and ecos lines show.
    fs->setStoredValue(0, 23.5);
    fs->setStoredValue(1, std::int32_t{7});
    EXPECT_EQ(saveError(), QString());
    EXPECT_EQ(ini->rewriteCount(), rewrites + 2);
    // Expected order: FormVersion, the placement block, the scalar properties in stored order,
    // then the stored values. The text list goes to the subsection FTest\lst_Lines as ItemN keys
    // followed by Count, and each section ends with a blank line.
    const QString expected = QStringLiteral("[FTest]\r\nFormVersion=0\r\n") +
                             placementLines(QStringLiteral("10,20,310,220")) +
                             QStringLiteral("edA_Text=a default\r\nck_Checked=FALSE\r\nnum_Value=1000\r\n"
                                            "edB_Text=b default\r\nlpr=00000000000000BC0340\r\necos=7\r\n\r\n"
                                            "[FTest\\lst_Lines]\r\nItem0=line 0 \r\nItem1=line 1\r\nCount=2\r\n\r\n");
    EXPECT_EQ(QString::fromLatin1(fileBytes()), expected);
    EXPECT_TRUE(fs->saved());
    fs->saveIfNeeded();  // the last save completed: no second one
    EXPECT_EQ(ini->rewriteCount(), rewrites + 2);
}

TEST_F(FormStorageTest, HandEditedFileIsAppliedAndRewrittenAsTheSystemWritesIt) {
    // Keys and section names differ in case and surrounding blanks from the written ones,
    // CK_checked uses yes, and NUM_VALUE uses a $ hex prefix. The list skips Item1, so the
    // three-line result has an empty middle line.
    load(QByteArray("; settings by hand\r\n"
                    "stray line before any section\r\n"
                    "[ftest]\r\n"
                    "  EDA_TEXT =  10.0.0.5  \r\n"
                    "Unknown_Key=kept\r\n"
                    "CK_checked=yes\r\n"
                    "\r\n"
                    "NUM_VALUE=$FF\r\n"
                    "[Other]\r\n"
                    "x=1\r\n"
                    "[FTEST\\LST_LINES]\r\n"
                    "count=3\r\n"
                    "ITEM0=first\r\n"
                    "item2=third\r\n"));
    EXPECT_EQ(applyError(), QString());
    EXPECT_EQ(form.edA->text(), QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(form.ck->isChecked());
    EXPECT_EQ(form.num, 255);
    EXPECT_EQ(form.edB->text(), QStringLiteral("b default"));  // absent: unchanged
    EXPECT_EQ(form.lst, (QStringList{QStringLiteral("first"), QString(), QStringLiteral("third")}));
    // The rewrite at the apply drops comments, blanks and stray lines.
    EXPECT_EQ(fileBytes(), QByteArray("[ftest]\r\nEDA_TEXT=10.0.0.5\r\nUnknown_Key=kept\r\nCK_checked=yes\r\n"
                                      "NUM_VALUE=$FF\r\n\r\n[Other]\r\nx=1\r\n\r\n"
                                      "[FTEST\\LST_LINES]\r\ncount=3\r\nITEM0=first\r\nitem2=third\r\n\r\n"));

    form.lst = {QStringLiteral("only")};
    EXPECT_EQ(saveError(), QString());
    // After a save, keys found in the file keep their place but take the canonical spelling and
    // values (TRUE, 255), and unknown keys and sections stay. Keys the file lacked are appended
    // after them, and stored values never read or set are written as twenty zero digits. The
    // shrunken list drops item2.
    const QString expected =
        QStringLiteral("[ftest]\r\nedA_Text=10.0.0.5\r\nUnknown_Key=kept\r\nck_Checked=TRUE\r\nnum_Value=255\r\n"
                       "FormVersion=0\r\n") +
        placementLines(QStringLiteral("10,20,310,220")) +
        QStringLiteral("edB_Text=b default\r\nlpr=00000000000000000000\r\necos=00000000000000000000\r\n\r\n"
                       "[Other]\r\nx=1\r\n\r\n"
                       "[FTEST\\LST_LINES]\r\nCount=1\r\nItem0=only\r\n\r\n");
    EXPECT_EQ(QString::fromLatin1(fileBytes()), expected);
}

TEST_F(FormStorageTest, TextListsFollowTheirCount) {
    // A missing, zero, unreadable or negative Count gives an empty list without an apply error. A
    // Count of 2 reads only Item0 and Item1, so the missing Item0 becomes an empty line and Item5
    // is ignored.
    struct Case {
        const char* section;  // the list's section in the file, or nothing
        QStringList lines;    // after the apply
    } cases[] = {
        {nullptr, {QStringLiteral("line 0 "), QStringLiteral("line 1")}},
        {"[FTest\\lst_Lines]\r\nItem0=x\r\n", {}},
        {"[FTest\\lst_Lines]\r\nCount=0\r\nItem0=x\r\n", {}},
        {"[FTest\\lst_Lines]\r\nCount=bad\r\nItem0=x\r\n", {}},
        {"[FTest\\lst_Lines]\r\nCount=-3\r\n", {}},
        {"[FTest\\lst_Lines]\r\nCount=2\r\nItem1=b\r\nItem5=z\r\n", {QString(), QStringLiteral("b")}},
    };
    for (const Case& c : cases) {
        // A fresh form and storage for each row, because a FormStorage applies only once, as
        // BadShowCmdStopsAfterTheWindowWasPlaced shows.
        TestForm fresh;
        put(dir.filePath(QStringLiteral("list.ini")), c.section ? QByteArray(c.section) : QByteArray());
        IniFileStorage reread(dir.filePath(QStringLiteral("list.ini")));
        FormStorage s(fresh.window, reread);
        s.setStoredProps(fresh.props());
        s.apply();
        EXPECT_EQ(fresh.lst, c.lines) << (c.section ? c.section : "no section");
    }
}

TEST_F(FormStorageTest, AHugeCountIsHeldToTheLineLimit) {
    // Count is the largest int32: the list is cut to kMaxListLines, Item0 is read, and every line
    // without an item in the file is empty.
    load(QByteArray("[FTest\\lst_Lines]\r\nCount=2147483647\r\nItem0=first\r\n"));
    fs->apply();
    ASSERT_EQ(form.lst.size(), FormStorage::kMaxListLines);
    EXPECT_EQ(form.lst.first(), QStringLiteral("first"));
    EXPECT_EQ(form.lst.last(), QString());
}

// What lies beyond the line limit was never read: no save deletes it.
TEST_F(FormStorageTest, ItemsBeyondTheLineLimitStayAsTheyWere) {
    constexpr int kLimit = FormStorage::kMaxListLines;
    const QString section = QStringLiteral("FTest\\lst_Lines");
    const auto item = [](int i) { return QStringLiteral("Item%1").arg(i); };
    // Rows: items running three past the limit with a matching Count; one item with a Count near
    // the int32 maximum; and the long list cut below the limit in the form before saving.
    struct Case {
        const char* name;
        int present;              // Item0 .. Item<present - 1> in the file
        qint64 count;
        std::optional<int> keep;  // the form's list is cut to this many lines before the save
        QString countAfter;
    } cases[] = {
        {"LongerThanTheLimit", kLimit + 3, kLimit + 3, std::nullopt, QString::number(kLimit + 3)},
        {"CountFarBeyondTheItems", 1, 2147483647, std::nullopt, QStringLiteral("2147483647")},
        {"ShortenedInTheForm", kLimit + 3, kLimit + 3, kLimit - 1, QString::number(kLimit - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = "[FTest\\lst_Lines]\r\n";
        for (int i = 0; i < c.present; ++i) bytes += QStringLiteral("Item%1=l\u00ednea %1\r\n").arg(i).toLatin1();
        bytes += "Count=" + QByteArray::number(c.count) + "\r\n";
        TestForm fresh;
        put(file, bytes);
        IniFileStorage storage(file);
        FormStorage s(fresh.window, storage);
        s.setStoredProps(fresh.props());
        s.apply();
        // Whatever Count says, the apply reads at most kMaxListLines lines.
        ASSERT_EQ(fresh.lst.size(), kLimit);
        if (c.keep) fresh.lst = fresh.lst.mid(0, *c.keep);
        s.save();
        const atalaya::IniContent after = storage.content();
        // Count keeps its old value while the form still holds every line it read, since unread
        // items remain, and drops to the new size only when the form shortened the list.
        EXPECT_EQ(after.value(section, QStringLiteral("Count")), c.countAfter);
        EXPECT_EQ(after.value(section, item(0)), QStringLiteral("l\u00ednea 0"));
        const int last = c.keep.value_or(kLimit) - 1;  // an absent item was read as an empty line
        EXPECT_EQ(after.value(section, item(last)),
                  last < c.present ? QStringLiteral("l\u00ednea %1").arg(last) : QString());
        EXPECT_EQ(after.valueExists(section, item(kLimit - 1)), !c.keep);  // read: a shortened list drops it
        for (int i = kLimit; i < c.present; ++i) {
            EXPECT_EQ(after.value(section, item(i)), QStringLiteral("l\u00ednea %1").arg(i));  // never read: kept
        }
        // Parses the bytes on disk again and compares their keys with the in-memory content, so
        // content held only in memory would not pass.
        EXPECT_EQ(atalaya::IniContent::parse(IniFileStorage::decode(fileBytes(), nullptr)).keys(section),
                  after.keys(section));  // and so is the file
    }
}

TEST_F(FormStorageTest, AShrinkingListDeletesItsSurplusItems) {
    // Item9 lies past Count, so it is never read and survives both saves. Item2 and Item3 were
    // read and are deleted when the list shrinks to two; clearing the list deletes the rest and
    // sets Count to 0.
    load(QByteArray("[FTest\\lst_Lines]\r\nItem0=a\r\nItem1=b\r\nItem2=c\r\nItem3=d\r\nItem9=beyond\r\nCount=4\r\n"));
    fs->apply();
    ASSERT_EQ(form.lst.size(), 4);
    form.lst = {QStringLiteral("A"), QStringLiteral("B")};
    fs->save();
    EXPECT_TRUE(fileBytes().startsWith("[FTest\\lst_Lines]\r\nItem0=A\r\nItem1=B\r\nItem9=beyond\r\nCount=2\r\n\r\n"));
    form.lst.clear();
    fs->save();
    EXPECT_TRUE(fileBytes().startsWith("[FTest\\lst_Lines]\r\nItem9=beyond\r\nCount=0\r\n\r\n"));
}

// Failure handling: what stops the apply, what is left silently, and what the save does next.
struct BadCase {
    // One row per bad key, appended after edA_Text=applied in [FTest], so the text of edA shows
    // whether the properties were reached before the failure. The name also labels the test and
    // its printout.
    const char* name;
    const char* file;
    const char* applyError;  // "" when the apply ends normally
    bool propsApplied;       // edA_Text=applied reached the form
    // Expected result of applied() after the apply.
    bool appliedMark;
    const char* saveError = "";  // "" when the next save ends normally
};

// Lets googletest print a row by its name instead of its raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class FormStorageBadValue : public FormStorageTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(FormStorageBadValue, AppliesWhatThePartAllows) {
    const BadCase& c = GetParam();
    load(QByteArray("[FTest]\r\nedA_Text=applied\r\n") + c.file);
    EXPECT_EQ(applyError(), QString::fromLatin1(c.applyError));
    EXPECT_EQ(form.edA->text() == QLatin1String("applied"), c.propsApplied);
    EXPECT_EQ(fs->applied(), c.appliedMark);
    EXPECT_EQ(form.num, 1000);  // no case holds a readable num_Value
    const QString saveFailure = QString::fromLatin1(c.saveError);
    EXPECT_EQ(saveError(), saveFailure);
    const QByteArray saved = fileBytes();
    // In every row the save writes FormVersion, even when it fails later.
    EXPECT_TRUE(saved.contains("FormVersion=0\r\n"));
    // Without the applied mark a save writes FormVersion alone; with it, everything up to
    // a failure, and a bad stored value is replaced.
    EXPECT_EQ(saved.contains("num_Value=1000\r\n"), c.appliedMark && saveFailure.isEmpty()) << saved.constData();
    // The unreadable lpr text must not survive the save.
    EXPECT_FALSE(saved.contains("lpr=not a number"));
    EXPECT_EQ(fs->saved(), saveFailure.isEmpty());
}

// FormVersion, Flags, ShowCmd and a PixelsPerInch that is read stop the apply before any property
// and leave the mark unset. PixelsPerInch is read here only next to NormPos. A negative
// FormVersion and unreadable scalar properties are passed over. A bad stored value fails after the
// properties, and a bad list Count passes the apply but fails the save.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormStorageBadValue,
    ::testing::Values(
        BadCase{"FormVersion", "FormVersion=one\r\n", "'one' is not a valid integer value", false, false},
        BadCase{"NegativeFormVersion", "FormVersion=-1\r\n", "", false, true},
        BadCase{"Flags", "Flags=0x\r\n", "'0x' is not a valid integer value", false, false},
        BadCase{"ShowCmd", "ShowCmd=normal\r\n", "'normal' is not a valid integer value", false, false},
        BadCase{"PixelsPerInch", "PixelsPerInch=96dpi\r\nNormPos=1,2,3,4\r\n", "'96dpi' is not a valid integer value",
                false, false},
        BadCase{"PixelsPerInchUnread", "PixelsPerInch=96dpi\r\n", "", true, true},
        BadCase{"ScalarProperties", "num_Value=1.5\r\nck_Checked=maybe\r\n", "", true, true},
        BadCase{"StoredValue", "lpr=not a number\r\n", "'not a number' is not a valid floating point value", true,
                true},
        BadCase{"ListCount", "[FTest\\lst_Lines]\r\nCount=many\r\n", "", true, true,
                "'many' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormStorageTest, BadShowCmdStopsAfterTheWindowWasPlaced) {
    // NormPos is applied before ShowCmd is parsed, so the window moves even though no property is
    // set; NormPos is left, top, right, bottom, giving width 200 and height 100.
    load(QByteArray("[FTest]\r\nNormPos=40,50,240,150\r\nShowCmd=x\r\nedA_Text=never\r\n"));
    EXPECT_EQ(applyError(), QStringLiteral("'x' is not a valid integer value"));
    EXPECT_EQ(form.window.geometry(), QRect(40, 50, 200, 100));
    EXPECT_EQ(form.edA->text(), QStringLiteral("a default"));
    EXPECT_FALSE(fs->applied());
    fs->apply();  // once per run: a second call does nothing
    EXPECT_EQ(form.edA->text(), QStringLiteral("a default"));
}

TEST_F(FormStorageTest, ABadListCountFailsEverySaveAtThatList) {
    // lpr=old fails the apply after the properties, and the unreadable Count leaves the list
    // empty. The save writes in stored order and stops at the list, so edA before it takes the
    // form's value while num, edB and lpr after it keep their old text.
    load(QByteArray("[FTest]\r\nnum_Value=5\r\nedB_Text=old b\r\nlpr=old\r\n[FTest\\lst_Lines]\r\nCount=many\r\n"));
    EXPECT_EQ(applyError(), QStringLiteral("'old' is not a valid floating point value"));
    EXPECT_TRUE(form.lst.isEmpty());
    form.edB->setText(QStringLiteral("new b"));
    form.num = 6;
    EXPECT_EQ(saveError(), QStringLiteral("'many' is not a valid integer value"));
    EXPECT_FALSE(fs->saved());
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains("edA_Text=a default\r\n"));  // written before the list
    EXPECT_TRUE(bytes.contains("num_Value=5\r\nedB_Text=old b\r\nlpr=old\r\n"));  // after it: untouched
    EXPECT_THROW(fs->saveIfNeeded(), EConvertError);  // the destruction saves, and fails, once more
}

TEST_F(FormStorageTest, StoredValuesKeepTheirTypeAndReadBackAsFloating) {
    load(QByteArray("[FTest]\r\nlpr=0000000000000080FF3F\r\necos=123\r\n"));
    fs->apply();
    // std::get throws if the variant holds another alternative, so this also checks that values
    // read from the file are held as Extended80.
    EXPECT_EQ(std::get<Extended80>(fs->storedValue(0)).toDouble(), 1.0);
    EXPECT_EQ(std::get<Extended80>(fs->storedValue(1)).toDouble(), 0.0);  // a whole number reads back as 0.0
    fs->save();
    // A whole number read from the file is saved back in hex form; after setStoredValue with an
    // int32 it is saved as a decimal again.
    EXPECT_TRUE(fileBytes().contains("lpr=0000000000000080FF3F\r\necos=00000000000000000000\r\n"));
    fs->setStoredValue(1, std::int32_t{-4});
    fs->setStoredValue(0, 0.1);
    fs->save();
    EXPECT_TRUE(fileBytes().contains("lpr=00D0CCCCCCCCCCCCFB3F\r\necos=-4\r\n"));
    // Index 2 lies past the two registered names.
    EXPECT_THROW(fs->setStoredValue(2, 1.0), atalaya::ERangeError);
}

TEST_F(FormStorageTest, ReadOnlyFileIsAppliedAndNeverWritten) {
    const QByteArray original("; mine\r\n[FTest]\r\nedA_Text=from file\r\n");
    put(file, original);
    // Mode 0444 removes write permission, so every rewrite of this file has to be skipped.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    load();
    EXPECT_EQ(applyError(), QString());
    EXPECT_EQ(form.edA->text(), QStringLiteral("from file"));
    form.edA->setText(QStringLiteral("changed"));
    EXPECT_EQ(saveError(), QString());
    // Destroying fs before ini runs any save made at destruction; afterwards the file must still
    // hold its original bytes, comment included.
    fs.reset();
    ini.reset();
    EXPECT_EQ(fileBytes(), original);
}

// Placement: restored only on a matching pixels-per-inch value with both corners on a
// monitor; the show state applies either way.
struct PlacementCase {
    const char* name;
    const char* keys;  // %S is the desktop-size suffix, %P the screen's pixels per inch
    QRect geometry;
    Qt::WindowStates state;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class FormStoragePlacement : public FormStorageTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(FormStoragePlacement, RestoresOnlyWhatFitsTheScreen) {
    const PlacementCase& c = GetParam();
    QString keys = QString::fromLatin1(c.keys);
    keys.replace(QStringLiteral("%S"), suffix());
    // %P takes the same pixels-per-inch value that the form's placement reports, so the Matching
    // row matches on any screen.
    keys.replace(QStringLiteral("%P"), QString::number(FormPlacement(form.window).pixelsPerInch()));
    load(QStringLiteral("[FTest]\r\n%1").arg(keys).toLatin1());
    EXPECT_EQ(applyError(), QString());
    EXPECT_EQ(form.window.geometry(), c.geometry);
    QApplication::processEvents();  // a posted minimize takes effect in the message loop
    EXPECT_EQ(form.window.windowState(), c.state);
}

// The geometry set in TestForm's constructor, expected whenever the stored rectangle is refused.
const QRect kDesigned(10, 20, 300, 200);

// NormPos is left, top, right, bottom, so 5,6,105,56 becomes QRect(5,6,100,50). In x,y,200,100 the
// unreadable numbers keep the designed left 10 and top 20, giving 190 by 80. A different
// PixelsPerInch refuses the rectangle but still maximizes. ShowCmd 3 maximizes, 2 and 7 minimize,
// and 4 or 9 leave no state.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormStoragePlacement,
    ::testing::Values(
        PlacementCase{"Matching", "PixelsPerInch=%P\r\nNormPos=5,6,105,56\r\n", QRect(5, 6, 100, 50),
                      Qt::WindowNoState},
        PlacementCase{"NoPixelsPerInchKey", "NormPos=5,6,105,56\r\n", QRect(5, 6, 100, 50), Qt::WindowNoState},
        PlacementCase{"SuffixedKeyWins", "NormPos%S=7,8,107,58\r\nNormPos=5,6,105,56\r\n", QRect(7, 8, 100, 50),
                      Qt::WindowNoState},
        PlacementCase{"OtherPixelsPerInch", "PixelsPerInch=1\r\nNormPos=5,6,105,56\r\nShowCmd=3\r\n", kDesigned,
                      Qt::WindowMaximized},
        PlacementCase{"OffTheMonitor", "NormPos=-5000,6,-4900,56\r\n", kDesigned, Qt::WindowNoState},
        PlacementCase{"FarCornerOff", "NormPos=5,6,90005,56\r\n", kDesigned, Qt::WindowNoState},
        PlacementCase{"EmptyRectangle", "NormPos=50,6,50,56\r\n", kDesigned, Qt::WindowNoState},
        PlacementCase{"BlanksAndMissingNumbers", "NormPos=5 6, 105\r\n", QRect(5, 6, 100, 194), Qt::WindowNoState},
        PlacementCase{"NotWholeNumbersTakeDefaults", "NormPos=x,y,200,100\r\n", QRect(10, 20, 190, 80),
                      Qt::WindowNoState},
        PlacementCase{"EmptyTextIsNoData", "NormPos=\r\nPixelsPerInch=bad\r\nShowCmd=9\r\n", kDesigned,
                      Qt::WindowNoState},
        PlacementCase{"Maximized", "ShowCmd=3\r\n", kDesigned, Qt::WindowMaximized},
        PlacementCase{"Minimized", "ShowCmd=2\r\n", kDesigned, Qt::WindowMinimized},
        PlacementCase{"MinimizedSeven", "ShowCmd=7\r\n", kDesigned, Qt::WindowMinimized},
        PlacementCase{"UnknownShowCmd", "ShowCmd=4\r\n", kDesigned, Qt::WindowNoState}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormStorageTest, SavesTheShowStateAndTheNormalRectangle) {
    load();
    fs->apply();
    // Setting the state after the geometry checks that the saved NormPos is the normal rectangle,
    // 30,40,230,140 for (30,40,200,100), not the maximized one.
    form.window.setGeometry(30, 40, 200, 100);
    form.window.setWindowState(Qt::WindowMaximized);
    fs->save();
    EXPECT_TRUE(QString::fromLatin1(fileBytes()).contains(QStringLiteral("ShowCmd=3\r\n")));
    EXPECT_TRUE(QString::fromLatin1(fileBytes()).contains(QStringLiteral("NormPos=30,40,230,140\r\n")));
    // With both flags set, the saved ShowCmd is 2 and Flags is 2.
    form.window.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
    fs->save();
    EXPECT_TRUE(QString::fromLatin1(fileBytes()).contains(QStringLiteral("ShowCmd=2\r\nFlags=2\r\n")));
}

}  // namespace
