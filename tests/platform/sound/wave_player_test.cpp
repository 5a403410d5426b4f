// The wave player and the WAV files it plays: broken files are not played and never hold the
// thread, whatever the player played before or plays after; good files start; the checked
// sound is handed to the sound output in a plain form that it finishes loading; a name is
// played from the current folder; the two sounds at the top of the repository differ.
#include "platform/sound/WaveFile.h"
#include "platform/sound/WavePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace atalaya;

namespace {

// Far beyond anything these steps take; only a thread held for good gets there.
constexpr std::chrono::seconds kHangBound{120};
constexpr int kRounds = 20;  // plays alternating between the two names
constexpr qsizetype kDataSizeOffset = 40;  // in the plain files at the top of the repository
constexpr qsizetype kFormatTagOffset = 20;
constexpr qsizetype kFormatSizeOffset = 16;
constexpr qsizetype kRiffSizeOffset = 4;
constexpr qsizetype kPlainHeaderBytes = 44;

// Ends the test program with a message when the steps in its scope are still running after
// kHangBound, so that a thread held for good fails the run instead of blocking it.
class HangGuard {
public:
    explicit HangGuard(std::string steps) : steps_(std::move(steps)), watcher_([this] { watch(); }) {}
    ~HangGuard() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_.wait_for(lock, kHangBound, [this] { return done_; })) return;
        std::fprintf(stderr, "Thread held for more than %lld s in: %s\n", static_cast<long long>(kHangBound.count()),
                     steps_.c_str());
        std::abort();
    }

    std::string steps_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;  // last: starts once the rest is ready
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray goodWave(const char* name) {
    return readAll(QStringLiteral(ATALAYA_SOURCE_DIR "/") + QString::fromLatin1(name));
}

QByteArray withU16(QByteArray bytes, qsizetype at, quint16 value) {
    qToLittleEndian(value, bytes.data() + at);
    return bytes;
}

QByteArray withU32(QByteArray bytes, qsizetype at, quint32 value) {
    qToLittleEndian(value, bytes.data() + at);
    return bytes;
}

QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray out(id, 4);
    out += withU32(QByteArray(4, '\0'), 0, quint32(body.size()));
    out += body;
    if (body.size() % 2 == 1) out += '\0';  // pad byte
    return out;
}

// The good file's chunks, rebuilt with other layouts.
QByteArray riff(const QByteArray& chunks) {
    return withU32(QByteArray("RIFF\0\0\0\0WAVE", 12) + chunks, kRiffSizeOffset, quint32(4 + chunks.size()));
}
QByteArray fmtOf(const QByteArray& plain) { return chunk("fmt ", plain.mid(20, 16)); }
QByteArray dataOf(const QByteArray& plain) { return chunk("data", plain.mid(kPlainHeaderBytes)); }

// The extensible form of a 16-byte PCM format chunk body, with the given sub-format.
QByteArray extensibleFmt(const QByteArray& plain, const char* subFormatHex) {
    QByteArray body = withU16(plain.mid(20, 16), 0, 0xFFFE);
    body += withU16(QByteArray(2, '\0'), 0, 22);  // extension size
    body += withU16(QByteArray(2, '\0'), 0, 16);  // valid bits
    body += QByteArray(4, '\0');                  // channel mask
    body += QByteArray::fromHex(subFormatHex);
    return chunk("fmt ", body);
}
const char* const kPcmSubFormatHex = "0100000000001000800000aa00389b71";
const char* const kFloatSubFormatHex = "0300000000001000800000aa00389b71";

struct BrokenBytes {
    const char* what;
    QByteArray bytes;
};

// Files that cannot be played, from the good loss sound.
std::vector<BrokenBytes> brokenFiles() {
    const QByteArray good = goodWave("sininternet.wav");
    return {
        {"empty", QByteArray()},
        {"RIFF only", QByteArray("RIFF")},
        {"header cut in the format chunk", good.left(20)},
        {"header cut in the data chunk header", good.left(40)},
        {"data cut short", good.left(1000)},
        {"not WAVE", QByteArray(good).replace(8, 4, "AVI ")},
        {"float format tag", withU16(good, kFormatTagOffset, 3)},
        {"compressed format tag", withU16(good, kFormatTagOffset, 0x55)},
        {"extensible float", riff(extensibleFmt(good, kFloatSubFormatHex) + dataOf(good))},
        {"huge declared data size", withU32(good, kDataSizeOffset, 0xFFFFFFF0u)},
        {"huge declared format size", withU32(good, kFormatSizeOffset, 0xFFFFFFF0u)},
        {"24 bits", withU16(withU16(good, 34, 24), 32, 3)},
        {"no channels", withU16(good, 22, 0)},
        {"block size off", withU16(good, 32, 4)},
        {"no data chunk", riff(fmtOf(good))},
        {"no format chunk", riff(dataOf(good))},
        {"empty data", riff(fmtOf(good) + chunk("data", QByteArray()))},
    };
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Removes whatever has the name: file, pipe or folder.
void removeEntry(const QString& path) {
    if (QFileInfo(path).isDir()) QDir(path).removeRecursively();
    else QFile::remove(path);
}

// The current folder, made for the test and left afterwards.
class WaveFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        previous_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    }
    void TearDown() override { QDir::setCurrent(previous_); }

    QString path(const QString& name) const { return QDir(folder_.path()).absoluteFilePath(name); }

    void putGoodFiles() {
        for (const char* name : {"sininternet.wav", "coninternet.wav"}) {
            removeEntry(path(QString::fromLatin1(name)));
            ASSERT_TRUE(writeFile(path(QString::fromLatin1(name)), goodWave(name)));
        }
    }

private:
    QTemporaryDir folder_;
    QString previous_;
};

// Plays the two names in turn, as the probe does at a time-out and at the link's return.
void alternate(WavePlayer& player, int rounds, bool playable) {
    for (int i = 0; i < rounds; ++i) {
        player.setFileName(i % 2 == 0 ? QStringLiteral("sininternet.wav") : QStringLiteral("coninternet.wav"));
        player.play();
        EXPECT_EQ(player.isPlaying(), playable) << "play " << i;
        QCoreApplication::processEvents();
    }
}

}  // namespace

// ---- Broken files on the player --------------------------------------------------------

TEST_F(WaveFolder, BrokenFilesAlternatedOnOnePlayerAreNotPlayedAndHoldNothing) {
    using Make = std::function<bool(const QString& path)>;
    struct Case {
        std::string what;
        Make make;
    };
    std::vector<Case> cases;
    for (const BrokenBytes& b : brokenFiles())
        cases.push_back({b.what, [bytes = b.bytes](const QString& p) { return writeFile(p, bytes); }});
    cases.push_back({"a folder of that name", [](const QString& p) { return QDir().mkdir(p); }});
    cases.push_back({"a pipe of that name", [](const QString& p) {
                         return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0;
                     }});
    cases.push_back({"a good sound above the size limit", [](const QString& p) {
                         const quint32 dataBytes = quint32(WaveFile::kMaxFileBytes);
                         const QByteArray header = withU32(goodWave("sininternet.wav").left(kPlainHeaderBytes),
                                                           kDataSizeOffset, dataBytes);
                         QFile file(p);
                         return writeFile(p, header) && file.resize(kPlainHeaderBytes + dataBytes);
                     }});

    WavePlayer player;
    putGoodFiles();
    player.play();  // a good sound is playing when the broken files arrive
    ASSERT_TRUE(player.isPlaying());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HangGuard guard("alternating on " + c.what);
        for (const char* name : {"sininternet.wav", "coninternet.wav"}) {
            removeEntry(path(QString::fromLatin1(name)));
            ASSERT_TRUE(c.make(path(QString::fromLatin1(name))));
        }
        alternate(player, kRounds, false);
        putGoodFiles();  // the player is still sound after them
        alternate(player, 2, true);
        WavePlayer fresh;  // and a new one made and let go after them
        alternate(fresh, kRounds, true);
    }
    EXPECT_EQ(player.playCount(), 1 + int(cases.size()) * (kRounds + 2));
}

TEST_F(WaveFolder, AFileThatVanishesOrBreaksBetweenPlaysIsNotPlayed) {
    const HangGuard guard("a file that vanishes between plays");
    putGoodFiles();
    const QString loss = path(QStringLiteral("sininternet.wav"));
    struct Step {
        const char* what;
        std::function<void()> before;
        const char* name;
        bool playing;
    };
    const std::vector<Step> steps = {
        {"loss sound", [] {}, "sininternet.wav", true},
        {"loss sound gone", [&] { QFile::remove(loss); }, "sininternet.wav", false},
        {"return sound", [] {}, "coninternet.wav", true},
        {"loss sound gone again", [] {}, "sininternet.wav", false},
        {"loss sound back", [&] { writeFile(loss, goodWave("sininternet.wav")); }, "sininternet.wav", true},
        {"loss sound broken", [&] { writeFile(loss, "RIFF"); }, "sininternet.wav", false},
        {"return sound", [] {}, "coninternet.wav", true},
        {"loss sound another sound", [&] { writeFile(loss, goodWave("coninternet.wav")); }, "sininternet.wav", true},
    };
    WavePlayer player;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        player.setFileName(QString::fromLatin1(s.name));
        player.play();
        EXPECT_EQ(player.isPlaying(), s.playing);
        EXPECT_EQ(player.lastPlayedPath(), path(QString::fromLatin1(s.name)));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(player.playCount(), int(steps.size()));
}

// ---- The checked sound -----------------------------------------------------------------

TEST(WaveFile, ReadsTheSoundsAtTheTopOfTheRepositoryUnchanged) {
    for (const char* name : {"sininternet.wav", "coninternet.wav"}) {
        SCOPED_TRACE(name);
        const std::optional<WaveFile> wave =
            WaveFile::read(QStringLiteral(ATALAYA_SOURCE_DIR "/") + QString::fromLatin1(name));
        ASSERT_TRUE(wave.has_value());
        EXPECT_EQ(wave->channelCount(), 1);
        EXPECT_EQ(wave->sampleRateHz(), 22050);
        EXPECT_EQ(wave->bitsPerSample(), 16);
        EXPECT_EQ(wave->frameCount(), (goodWave(name).size() - kPlainHeaderBytes) / 2);
        EXPECT_EQ(wave->bytes(), goodWave(name));  // already plain
    }
}

TEST(WaveFile, OtherWritersLayoutsGiveThePlainSound) {
    const QByteArray good = goodWave("sininternet.wav");
    const QByteArray list = chunk("LIST", QByteArray("INFOISFT\x05\0\0\0Atal\0", 17));  // odd: padded
    const std::vector<BrokenBytes> layouts = {
        {"a padded chunk before the format", riff(list + fmtOf(good) + dataOf(good))},
        {"data before format", riff(dataOf(good) + fmtOf(good))},
        {"extensible PCM", riff(extensibleFmt(good, kPcmSubFormatHex) + dataOf(good))},
        {"huge declared RIFF size", withU32(good, kRiffSizeOffset, 0xFFFFFFF0u)},
        {"RIFF size too small", withU32(good, kRiffSizeOffset, 4)},
        {"a partial last frame", riff(fmtOf(good) + chunk("data", good.mid(kPlainHeaderBytes) + 'x'))},
        {"a tag cut short after the data", good + QByteArray("id3 \xff\xff\0\0ab", 10)},
    };
    for (const BrokenBytes& l : layouts) {
        SCOPED_TRACE(l.what);
        const std::optional<WaveFile> wave = WaveFile::parse(l.bytes);
        ASSERT_TRUE(wave.has_value());
        EXPECT_EQ(wave->bytes(), good);
    }
}

TEST(WaveFile, RefusesWhatCannotBePlayed) {
    for (const BrokenBytes& b : brokenFiles()) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(WaveFile::parse(b.bytes).has_value());
    }
}

TEST(WaveFile, ThePlainFormLoadsInTheSoundOutput) {
    const QByteArray good = goodWave("coninternet.wav");
    const std::vector<QByteArray> files = {
        good,
        // stereo, 32 bits: 125 frames
        withU32(withU16(withU16(withU16(withU32(good, 28, 22050 * 8), 34, 32), 32, 8), 22, 2), kDataSizeOffset, 1000)
            .left(kPlainHeaderBytes + 1000),
        // 8 bits

        withU16(withU16(withU32(good, 28, 22050), 34, 8), 32, 1),
    };
    for (const QByteArray& file : files) {
        const std::optional<WaveFile> wave = WaveFile::parse(file);
        ASSERT_TRUE(wave.has_value());
        SCOPED_TRACE(wave->bitsPerSample());
        const HangGuard guard("loading a plain sound");
        QSoundEffect effect;  // given the sound as the player gives it
        effect.setSource(QUrl(QStringLiteral("data:audio/wav;base64,") + QString::fromLatin1(wave->bytes().toBase64())));
        const auto deadline = std::chrono::steady_clock::now() + kHangBound / 2;
        while (effect.status() == QSoundEffect::Loading && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(effect.status(), QSoundEffect::Ready);
    }
}

// ---- Playing by name -------------------------------------------------------------------

TEST(WavePlayer, PlaysTheFileItNamesFromTheCurrentFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ATALAYA_SOURCE_DIR "/coninternet.wav"), "coninternet.wav"));

    WavePlayer player;
    EXPECT_EQ(player.fileName(), QStringLiteral("sininternet.wav"));
    EXPECT_EQ(player.playCount(), 0);

    struct Case {
        const char* fileName;  // empty: keep the name in force
        int count;
        const char* played;
        bool playing;
    };
    const std::vector<Case> cases = {
        {"", 1, "sininternet.wav", false},  // no such file here: played as given, silently
        {"coninternet.wav", 2, "coninternet.wav", true},
        {"", 3, "coninternet.wav", true},  // again, replacing the sound still playing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        if (*c.fileName != '\0') player.setFileName(QString::fromLatin1(c.fileName));
        player.play();
        EXPECT_EQ(player.playCount(), c.count);
        EXPECT_EQ(player.lastPlayed(), QString::fromLatin1(c.played));
        EXPECT_EQ(player.lastPlayedPath(), QDir(folder.path()).absoluteFilePath(QString::fromLatin1(c.played)));
        EXPECT_EQ(player.isPlaying(), c.playing);
    }
    // The sound output loads on a thread of its own: the test ends once it is done, so that
    // nothing of it is left half-made at the exit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.isLoading(); }, 10000));
    QDir::setCurrent(previous);
}

// ---- The sounds at the top of the repository -------------------------------------------

TEST(Resources, TwoDistinctWaveFiles) {
    QFile loss(QStringLiteral(ATALAYA_SOURCE_DIR "/sininternet.wav"));
    QFile back(QStringLiteral(ATALAYA_SOURCE_DIR "/coninternet.wav"));
    ASSERT_TRUE(loss.open(QIODevice::ReadOnly));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    const QByteArray lossData = loss.readAll();
    const QByteArray backData = back.readAll();
    for (const QByteArray* data : {&lossData, &backData}) {
        EXPECT_TRUE(data->startsWith("RIFF"));
        EXPECT_EQ(data->mid(8, 4), QByteArray("WAVE"));
    }
    EXPECT_NE(lossData, backData);
}
