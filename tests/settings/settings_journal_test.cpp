// The real program's journal of an in-place rewrite, as sites run it: a file edited by hand
// after a killed save, service accounts with no home of their own, root with a user's HOME,
// a program folder whose name is not UTF-8, stray files at the journal's names, and a final
// save that fails. Every run is in a network namespace with only loopback and a private
// mount namespace. Needs root, strace and acl.
#include "platform/settings/FileRewrite.h"
#include "platform/settings/IniContent.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/settings/RewriteJournal.h"
#include "tests/settings/SettingsTestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace settings_test;

atalaya::IniContent contentOf(const QByteArray& bytes) {
    return atalaya::IniContent::parse(atalaya::IniFileStorage::decode(bytes, nullptr));
}

// A whole save of the run: every key of the form section, and the user's values.
void expectSavedWhole(const QByteArray& bytes) {
    expectUserValues(bytes);
    EXPECT_EQ(contentOf(bytes).keys(kSection).size(), 40);
}

const char* const kAsUser = "setpriv --reuid=65534 --regid=65534 --clear-groups";

// Waits (up to 20 s) until the first show has rewritten the settings file $F: the rewrite
// drops the technician's note.
const char* const kAfterFirstShow = R"sh(
after_first_show() { for i in $(seq 1000); do grep -q '^; nota' "$F" || break; sleep 0.02; done; }
)sh";

class Journal : public SiteFolder {
protected:
    QString original = dir.filePath(QStringLiteral("original.ini"));
    QString after = dir.filePath(QStringLiteral("after.ini"));

    void SetUp() override {
        ASSERT_TRUE(QFileInfo(QStringLiteral(ATALAYA_PROGRAM)).isExecutable());
        SiteFolder::SetUp();
        // The technician's notes on top: the first rewrite drops them, so it changes the file.
        put(original, "; nota del tecnico: revisar el modem\n\n" + userFile());
    }
    // The journal of the site's settings file in the state folder.
    QString journalInState() const {
        qputenv("XDG_STATE_HOME", pathOf(state));
        const QByteArray path = atalaya::RewriteJournal(pathOf(file)).path();
        qunsetenv("XDG_STATE_HOME");
        return QFile::decodeName(path);
    }
};

// ---- 1. A journal left behind is never put over a newer text

struct EditCase {
    const char* name;
    const char* edit;  // shell commands run between the killed run and the next start
    bool kept;         // the edit is what the next start finds (else the journal completes)
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class JournalLeftBehind : public Journal, public ::testing::WithParamInterface<EditCase> {};

// A run of the user's is killed in an in-place rewrite after its journal was made durable and
// before the file was touched. Then the file changes; the next start keeps what the file then
// holds and drops the journal, unless the file still holds the text the journal replaced.
TEST_P(JournalLeftBehind, TheNextStartKeepsANewerText) {
    const QString script = QStringLiteral(R"sh(
D=$1 EDIT=$2 SITE=$1/site STATE=$1/state F=$1/site/AtalayaTCP.ini
cp "$D/original.ini" "$F" && chown 65534:65534 "$F" && chmod 600 "$F" || exit 92
ln "$F" "$D/copia.ini" || exit 92
run_program "$SITE" strace -f -qq -o /dev/null -P "$F" -e trace=pwrite64 \
    -e inject=pwrite64:error=EIO:signal=KILL:when=1 %1 >/dev/null
echo "killed|journals=$(ls -A "$STATE/AtalayaTCP" | wc -l)|$(cmp -s "$F" "$D/original.ini" && echo untouched)"
eval "$EDIT"
echo "next|$(run_program "$SITE" %1)"
echo "journals|$(ls -A "$STATE/AtalayaTCP" | tr '\n' ' ')"
cp "$F" "$D/after.ini"
)sh")
                               .arg(QLatin1String(kAsUser));
    const QStringList lines = runScript(script, {dir.path(), QLatin1String(GetParam().edit)});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("killed|journals=1|untouched"), QStringLiteral("next|alive=1 exit=0"),
                                  QStringLiteral("journals|"), QStringLiteral("script exit=0")}));
    const QByteArray saved = bytesOf(after);
    const atalaya::IniContent ini = contentOf(saved);
    EXPECT_EQ(ini.keys(kSection).size(), 40);
    if (GetParam().kept) {
        EXPECT_EQ(ini.value(QStringLiteral("User"), QStringLiteral("mine")), QStringLiteral("2"));
        EXPECT_EQ(ini.value(QStringLiteral("Notes"), QStringLiteral("who")), std::nullopt);  // the old run's text
    } else {
        expectUserValues(saved);
        EXPECT_EQ(ini.value(QStringLiteral("User"), QStringLiteral("mine")), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, JournalLeftBehind,
    ::testing::Values(
        EditCase{"NoEditTheRewriteIsCompleted", ":", false},
        EditCase{"EditedInPlace", "printf '[User]\\nmine=2\\n' > \"$F\"", true},
        EditCase{"EditedThroughItsSecondLink", "printf '[User]\\nmine=2\\n' > \"$D/copia.ini\"", true},
        EditCase{"DeletedAndMadeAnew",
                 "rm \"$F\" \"$D/copia.ini\" && printf '[User]\\nmine=2\\n' > \"$F\" && chown 65534:65534 \"$F\" && "
                 "chmod 600 \"$F\"",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// Root's run, killed in the same way, leaves its journal in root's state folder; the user
// then edits the file and saves it in a run of the user's own. Root's next start keeps it.
TEST_F(Journal, AJournalOfRootsIsNotPutOverTheUsersLaterSave) {
    const QString script = QStringLiteral(R"sh(
D=$1 SITE=$1/site STATE=$1/state F=$1/site/AtalayaTCP.ini
ROOTSTATE=$D/rootstate
mkdir -m 700 "$ROOTSTATE" || exit 92
cp "$D/original.ini" "$F" && chown 65534:65534 "$F" && chmod 600 "$F" && ln "$F" "$D/copia.ini" || exit 92
run_program "$SITE" env XDG_STATE_HOME="$ROOTSTATE" strace -f -qq -o /dev/null -P "$F" -e trace=pwrite64 \
    -e inject=pwrite64:error=EIO:signal=KILL:when=1 >/dev/null
echo "killed|journals=$(ls -A "$ROOTSTATE/AtalayaTCP" | wc -l)|$(cmp -s "$F" "$D/original.ini" && echo untouched)"
printf '[User]\nmine=2\n' >> "$F"
echo "user|$(run_program "$SITE" %1)"
echo "root|$(run_program "$SITE" env XDG_STATE_HOME="$ROOTSTATE")"
echo "journals|$(ls -A "$ROOTSTATE/AtalayaTCP" | wc -l)|$(ls -A "$STATE/AtalayaTCP" | wc -l)"
cp "$F" "$D/after.ini"
)sh")
                               .arg(QLatin1String(kAsUser));
    const QStringList lines = runScript(script, {dir.path()});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("killed|journals=1|untouched"), QStringLiteral("user|alive=1 exit=0"),
                                  QStringLiteral("root|alive=1 exit=0"),
                                  QStringLiteral("journals|0|0"),
                                  QStringLiteral("script exit=0")}));
    const QByteArray saved = bytesOf(after);
    expectSavedWhole(saved);
    EXPECT_EQ(contentOf(saved).value(QStringLiteral("User"), QStringLiteral("mine")), QStringLiteral("2"));
}

// ---- 2. With no state folder, the save still reaches a file the user may write

struct NoStateCase {
    const char* name;
    const char* file;    // own, acl, link, group
    const char* runEnv;  // env arguments before setpriv
    const char* stateFolder = "";  // what stands at $STATE/AtalayaTCP (shell), if anything
};

void PrintTo(const NoStateCase& c, std::ostream* os) { *os << c.name; }

class NoStateFolder : public Journal, public ::testing::WithParamInterface<NoStateCase> {};

// The user 65534 runs the program from a folder of root's: the file can only be written over
// in place, and the state folder cannot be had. The journal goes to a folder of the user's
// own in the temporary folder, and every save reaches the file.
TEST_P(NoStateFolder, TheSaveReachesTheFile) {
    const NoStateCase& c = GetParam();
    const QString script = QStringLiteral(R"sh(
D=$1 KIND=$2 RUNENV=$3 STATEFOLDER=$4 SITE=$1/site STATE=$1/state F=$1/site/AtalayaTCP.ini
cp "$D/original.ini" "$F" || exit 92
SETGROUPS=--clear-groups
case $KIND in
    own) chown 65534:65534 "$F" && chmod 600 "$F" ;;
    acl) chown 0:0 "$F" && chmod 600 "$F" && setfacl -m u:65534:rw "$F" ;;
    link) chown 65534:65534 "$F" && chmod 600 "$F" && ln "$F" "$D/copia.ini" ;;
    group) chown 0:100 "$F" && chmod 664 "$F" && SETGROUPS=--groups=100 ;;
esac || exit 93
eval "$STATEFOLDER"
before=$(stat -c '%F %U %a' "$STATE/AtalayaTCP" 2>&1)
echo "run|$(run_program "$SITE" env $RUNENV setpriv --reuid=65534 --regid=65534 $SETGROUPS)"
echo "state|$([ "$before" = "$(stat -c '%F %U %a' "$STATE/AtalayaTCP" 2>&1)" ] && echo unchanged)"
echo "journals|$(stat -c '%u %a' "$TMPDIR/AtalayaTCP-65534")|$(ls -A "$TMPDIR/AtalayaTCP-65534" | tr '\n' ' ')"
echo "made|$(ls -d /nonexistent 2>/dev/null)"
cp "$F" "$D/after.ini"
)sh");
    const QStringList lines = runScript(script, {dir.path(), QLatin1String(c.file), QLatin1String(c.runEnv),
                                                 QLatin1String(c.stateFolder)});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("run|alive=1 exit=0"), QStringLiteral("state|unchanged"),
                                  QStringLiteral("journals|65534 700|"), QStringLiteral("made|"),
                                  QStringLiteral("script exit=0")}));
    expectSavedWhole(bytesOf(after));
}

#define NO_STATE_HOMES(kind)                                                                                      \
    NoStateCase{"HomeOfRoot_" kind, kind, "-u XDG_STATE_HOME HOME=/root"},                                        \
        NoStateCase{"HomeNonexistent_" kind, kind, "-u XDG_STATE_HOME HOME=/nonexistent"},                         \
        NoStateCase {                                                                                             \
        "HomeUnset_" kind, kind, "-u XDG_STATE_HOME -u HOME"                                                       \
    }

INSTANTIATE_TEST_SUITE_P(
    Homes, NoStateFolder,
    ::testing::Values(
        NO_STATE_HOMES("own"), NO_STATE_HOMES("acl"), NO_STATE_HOMES("link"), NO_STATE_HOMES("group"),
        NoStateCase{"StateFolderIsAFile", "own", "", "echo x > \"$STATE/AtalayaTCP\""},
        NoStateCase{"StateFolderLinksToDevNull", "own", "", "ln -s /dev/null \"$STATE/AtalayaTCP\""},
        NoStateCase{"StateFolderOfRoot", "own", "", "mkdir \"$STATE/AtalayaTCP\" && chmod 777 \"$STATE/AtalayaTCP\""},
        NoStateCase{"StateFolderGroupWritable", "own", "",
                    "mkdir \"$STATE/AtalayaTCP\" && chown 65534:65534 \"$STATE/AtalayaTCP\" && "
                    "chmod 770 \"$STATE/AtalayaTCP\""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 3. No folders where they do not belong

struct HomeCase {
    const char* name;
    const char* prepare;  // shell, before the run
    const char* run;      // the arguments that run the program (env ... [setpriv ...])
    const char* watched;  // the folder that must stay as it was
};

void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

class FoldersNotMade : public Journal, public ::testing::WithParamInterface<HomeCase> {};

// The file has a second link, so that root too writes it over in place through a journal.
TEST_P(FoldersNotMade, NothingIsMadeOutsideTheRunningUsersOwn) {
    const HomeCase& c = GetParam();
    const QString script = QStringLiteral(R"sh(
D=$1 PREPARE=$2 RUN=$3 SITE=$1/site STATE=$1/state F=$1/site/AtalayaTCP.ini
WATCHED=$(eval echo "$4")
cp "$D/original.ini" "$F" && chown 65534:65534 "$F" && chmod 666 "$F" && ln "$F" "$D/copia.ini" || exit 92
mkdir -m 755 "$D/home" && chown 65534:65534 "$D/home" || exit 92
eval "$PREPARE"
before=$(find "$WATCHED" -printf '%p %u %m\n' 2>&1 | sort)
echo "run|$(eval run_program '"$SITE"' $RUN)"
echo "watched|$([ "$before" = "$(find "$WATCHED" -printf '%p %u %m\n' 2>&1 | sort)" ] && echo unchanged || find "$WATCHED" -printf '%p ')"
cp "$F" "$D/after.ini"
)sh");
    const QStringList lines = runScript(script, {dir.path(), QLatin1String(c.prepare), QLatin1String(c.run),
                                                 QLatin1String(c.watched)});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("run|alive=1 exit=0"), QStringLiteral("watched|unchanged"),
                                  QStringLiteral("script exit=0")}));
    expectSavedWhole(bytesOf(after));
}

INSTANTIATE_TEST_SUITE_P(
    Homes, FoldersNotMade,
    ::testing::Values(
        // sudo -E: root with the user's HOME, with and without the user's XDG_STATE_HOME.
        HomeCase{"RootWithTheUsersHome", ":", "env -u XDG_STATE_HOME HOME=\"$D/home\"", "$D/home"},
        HomeCase{"RootWithTheUsersStateHome", ":", "env HOME=\"$D/home\" XDG_STATE_HOME=\"$D/home/.local/state\"",
                 "$D/home"},
        HomeCase{"RootWithTheUsersExistingStateFolder",
                 "mkdir -p \"$D/home/.local/state\" && chown -R 65534:65534 \"$D/home/.local\"",
                 "env HOME=\"$D/home\" XDG_STATE_HOME=\"$D/home/.local/state\"", "$D/home"},
        // A HOME that does not exist is not made, for root or for a user who could make it.
        HomeCase{"RootWithAHomeThatDoesNotExist", ":", "env -u XDG_STATE_HOME HOME=\"$D/a/b/c\"", "$D/a"},
        HomeCase{"UserWithAHomeThatDoesNotExist", ":",
                 "env -u XDG_STATE_HOME HOME=\"$D/home/a/b/c\" setpriv --reuid=65534 --regid=65534 --clear-groups",
                 "$D/home"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 4. A program folder whose name is not UTF-8

struct FolderNameCase {
    const char* name;
    const char* folder;  // printf format of the folder's name
    const char* runAs;   // the command that runs the program; empty: root
};

void PrintTo(const FolderNameCase& c, std::ostream* os) { *os << c.name; }

class ProgramFolderName : public Journal, public ::testing::WithParamInterface<FolderNameCase> {};

TEST_P(ProgramFolderName, TheSettingsLieBesideTheProgram) {
    const FolderNameCase& c = GetParam();
    const QString script = QStringLiteral(R"sh(
D=$1 NAME=$2 RUNAS=$3 STATE=$1/state
P="$D/$(printf "$NAME")"
mkdir "$P" && cp "$D/site/AtalayaTCPPingRS232" "$D/original.ini" "$P/" && mv "$P/original.ini" "$P/AtalayaTCP.ini" || exit 92
[ -n "$RUNAS" ] && { chown -R 65534:65534 "$P" || exit 92; }
ls -A / | grep AtalayaTCP >"$D/root-before"
echo "run|$(run_program "$P" $RUNAS)"
ls -A / | grep AtalayaTCP >"$D/root-after"
echo "root|$(diff "$D/root-before" "$D/root-after" | grep '^>' | tr '\n' ' ')"
echo "folder|$(LC_ALL=C ls -A "$P" | tr '\n' ' ')"
cp "$P/AtalayaTCP.ini" "$D/after.ini"
# What a run that took / for the program's folder left there (never a file of anyone else's).
diff "$D/root-before" "$D/root-after" | sed -n 's/^> //p' | while read -r made; do rm -f "/$made"; done
rm -rf "$P"  # a name that the test's own clean-up could not remove
)sh");
    const QStringList lines =
        runScript(script, {dir.path(), QLatin1String(c.folder), QLatin1String(c.runAs)});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("run|alive=1 exit=0"), QStringLiteral("root|"),
                                  QStringLiteral("folder|AtalayaTCP.ini AtalayaTCPPingRS232 "),
                                  QStringLiteral("script exit=0")}));
    expectSavedWhole(bytesOf(after));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProgramFolderName,
    ::testing::Values(FolderNameCase{"Latin1", "c\\xe1mara", ""},
                      FolderNameCase{"InvalidUtf8Sequence", "c\\xc3(mara\\xff", ""},
                      FolderNameCase{"Latin1AsUser", "c\\xe1mara", "setpriv --reuid=65534 --regid=65534 --clear-groups"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 5. The journal's own files

struct StrayCase {
    const char* name;
    const char* make;  // shell: what comes to stand at the journal's names ($J)
    bool duringRun;    // made once the first show has rewritten the file (else before the run)
};

void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.name; }

class StrayJournalFiles : public Journal, public ::testing::WithParamInterface<StrayCase> {};

// A FIFO at the journal's names neither hangs a save nor the close; a journal far larger
// than any the program writes (a 1 GiB sparse file) is dropped without being read.
TEST_P(StrayJournalFiles, NeitherHangNorAreRead) {
    const QString script = QLatin1String(kAfterFirstShow) + QStringLiteral(R"sh(
D=$1 J=$2 MAKE=$3 WHEN=$4 SITE=$1/site STATE=$1/state F=$1/site/AtalayaTCP.ini
cp "$D/original.ini" "$F" && chown 65534:65534 "$F" && chmod 600 "$F" || exit 92
mkdir -m 700 "$STATE/AtalayaTCP" && chown 65534:65534 "$STATE/AtalayaTCP" || exit 92
make_strays() { eval "$MAKE" && chown -h 65534:65534 "$J"*; }
# The peak memory is taken after the first show: the load, with the journal's, is done then.
DURING=after_first_show
if [ "$WHEN" = during ]; then DURING='after_first_show; make_strays'; else make_strays || exit 93; fi
echo "run|$(HWM=$D/hwm run_program "$SITE" %1)"
echo "journals|$(ls -A "$STATE/AtalayaTCP" | tr '\n' ' ')"
cp "$F" "$D/after.ini"
)sh")
                               .arg(QLatin1String(kAsUser));
    const QStringList lines =
        runScript(script, {dir.path(), journalInState(), QLatin1String(GetParam().make),
                           GetParam().duringRun ? QStringLiteral("during") : QStringLiteral("before")});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("run|alive=1 exit=0"), QStringLiteral("journals|"),
                                  QStringLiteral("script exit=0")}));
    expectSavedWhole(bytesOf(after));
    // Peak memory just before the stop, in kB: nowhere near the journal's 1 GiB (a run
    // takes about 60 MB).
    const qint64 peakKb = bytesOf(dir.filePath(QStringLiteral("hwm"))).trimmed().toLongLong();
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 400 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Strays, StrayJournalFiles,
                         ::testing::Values(StrayCase{"FifoAtTheNewJournalsName", "mkfifo \"$J.new\"", true},
                                           StrayCase{"FifoAtTheJournalsName", "mkfifo \"$J\"", false},
                                           StrayCase{"HugeSparseJournal", "truncate -s 1G \"$J\"", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The new files that a killed run of root's left in the user's folder are removed by the
// user's next run; a file of root's that only looks like one is kept.
TEST_F(Journal, LeftoversOfRootsKilledRunInTheUsersFolderAreRemoved) {
    const QByteArray base("AtalayaTCP.ini");
    const QByteArray first = atalaya::filerewrite::tempName(base, "0123456789abcdef");
    const QByteArray second = atalaya::filerewrite::tempName(base, "fedcba9876543210");
    const QString script = QStringLiteral(R"sh(
D=$1 A=$2 B=$3 SITE=$1/site STATE=$1/state F=$1/site/AtalayaTCP.ini
chown 65534:65534 "$SITE" || exit 92
cp "$D/original.ini" "$F" && chown 65534:65534 "$F" && chmod 600 "$F" || exit 92
for n in "$A" "$B" AtalayaTCP.ini.rewrite-backup; do echo 'edClave_Text=secreto' > "$SITE/$n" && chmod 600 "$SITE/$n"; done
echo "run|$(run_program "$SITE" %1)"
echo "left|$(LC_ALL=C ls -A "$SITE" | tr '\n' ' ')|$(stat -c %u "$SITE/AtalayaTCP.ini.rewrite-backup")"
cp "$F" "$D/after.ini"
)sh")
                               .arg(QLatin1String(kAsUser));
    const QStringList lines = runScript(script, {dir.path(), QString::fromLatin1(first), QString::fromLatin1(second)});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("run|alive=1 exit=0"),
                                  QStringLiteral("left|AtalayaTCP.ini AtalayaTCP.ini.rewrite-backup "
                                                 "AtalayaTCPPingRS232 |0"),
                                  QStringLiteral("script exit=0")}));
    expectSavedWhole(bytesOf(after));
}

// ---- 6. A final save that fails says so once

struct FinalSaveCase {
    const char* name;
    const char* prepare;  // shell, before the run
    const char* during;   // shell, while the program runs
    const char* runAs;
    const char* reason;   // the system's reason in the line; empty: no line
};

void PrintTo(const FinalSaveCase& c, std::ostream* os) { *os << c.name; }

class FinalSave : public Journal, public ::testing::WithParamInterface<FinalSaveCase> {};

TEST_P(FinalSave, AFailureIsOneLineOnStderrAndTheExitCodeStaysZero) {
    const FinalSaveCase& c = GetParam();
    const QString script = QLatin1String(kAfterFirstShow) + QStringLiteral(R"sh(
D=$1 PREPARE=$2 DURING=$3 RUNAS=$4 SITE=$1/site STATE=$1/state F=$1/site/AtalayaTCP.ini
chown 65534:65534 "$SITE" || exit 92
cp "$D/original.ini" "$F" && chown 65534:65534 "$F" && chmod 600 "$F" || exit 92
eval "$PREPARE" || exit 93
echo "run|$(ERR=$D/err.txt run_program "$SITE" $RUNAS)"
grep '^Atalaya TCP' "$D/err.txt"
true
)sh");
    const QStringList lines = runScript(script, {dir.path(), QLatin1String(c.prepare), QLatin1String(c.during),
                                                 QLatin1String(c.runAs)});
    QStringList expected{QStringLiteral("run|alive=1 exit=0")};
    if (*c.reason != '\0') {
        expected << QStringLiteral("Atalaya TCP: the settings could not be saved: \"%1\": %2")
                        .arg(file, QLatin1String(c.reason));
    }
    expected << QStringLiteral("script exit=0");
    EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FinalSave,
    ::testing::Values(
        FinalSaveCase{"Saved", ":", "", kAsUser, ""},
        // The site makes the file read-only while the program runs.
        FinalSaveCase{"FileMadeReadOnlyDuringTheRun", ":", "after_first_show; chmod 444 \"$F\"", kAsUser,
                      "Permission denied"},
        // A file read-only from the start is never written: no save failed.
        FinalSaveCase{"FileReadOnlyFromTheStart", "chmod 444 \"$F\"", "", kAsUser, ""},
        // The disk fills up while it runs (root: no reserve helps).
        FinalSaveCase{"FullDisk",
                      "mkdir \"$D/small\" && mount -t tmpfs -o size=64k,mode=0755 tmpfs \"$D/small\" && "
                      "mv \"$F\" \"$D/small/\" && ln -s \"$D/small/AtalayaTCP.ini\" \"$F\"",
                      "after_first_show; dd if=/dev/zero of=\"$D/small/filler\" bs=1k 2>/dev/null", "",
                      "No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
