/*
 * Reads a WAV file and rebuilds it in one plain layout. read opens the path without blocking,
 * refuses anything but a regular file within kMaxFileBytes, reads it in 64 KiB steps and passes
 * the bytes to parse. parse finds the first fmt and data chunks, and readFormat checks the format
 * fields. The private constructor then writes a fresh 44-byte header followed by the whole frames
 * of the data.
 */
#include "platform/sound/WaveFile.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atalaya {

namespace {

constexpr qsizetype kRiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr qsizetype kChunkHeaderBytes = 8;  // id, size
constexpr qsizetype kPcmFormatBytes = 16;
constexpr qsizetype kExtensibleFormatBytes = 40;
constexpr qsizetype kExtensionBytes = 22;  // valid bits, channel mask, sub-format
constexpr qsizetype kSubFormatOffset = 24;
// 12 + 8 + 16 + 8 = 44. The samples start at this offset in bytes_, and frameCount relies on that.
constexpr qsizetype kPlainHeaderBytes = kRiffHeaderBytes + kChunkHeaderBytes + kPcmFormatBytes + kChunkHeaderBytes;
constexpr quint16 kFormatPcm = 0x0001;
constexpr quint16 kFormatExtensible = 0xFFFE;
constexpr qsizetype kReadStepBytes = 64 * 1024;

// The PCM sub-format of the extensible format chunk, as stored in the file.
const QByteArray kPcmSubFormat = QByteArray::fromHex("0100000000001000800000aa00389b71");

// These do no bounds check. Callers read only offsets that the whole-chunk test in parse and the
// size tests in readFormat have shown to be present.
quint16 u16At(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32At(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

void appendU16(QByteArray& out, quint16 value) {
    char le[sizeof value];
    qToLittleEndian(value, le);
    out.append(le, sizeof le);
}

void appendU32(QByteArray& out, quint32 value) {
    char le[sizeof value];
    qToLittleEndian(value, le);
    out.append(le, sizeof le);
}

struct Span {
    qsizetype offset = 0;
    qsizetype size = 0;
};

struct Format {
    int channels = 0;
    int rateHz = 0;
    int bits = 0;
    int blockAlign = 0;
};

// Field offsets inside the body are: tag 0, channels 2, rate 4, block align 12 and bits 14. The
// byte rate at 8 is not checked.
std::optional<Format> readFormat(const QByteArray& bytes, Span chunk) {
    if (chunk.size < kPcmFormatBytes) return std::nullopt;
    const quint16 tag = u16At(bytes, chunk.offset);
    if (tag == kFormatExtensible) {
        // The extensible form needs 40 bytes, an extension size of at least 22 at offset 16, and
        // the PCM sub-format at offset 24. The common fields are then read as for tag 1.
        if (chunk.size < kExtensibleFormatBytes || u16At(bytes, chunk.offset + kPcmFormatBytes) < kExtensionBytes ||
            bytes.mid(chunk.offset + kSubFormatOffset, kPcmSubFormat.size()) != kPcmSubFormat)
            return std::nullopt;
    } else if (tag != kFormatPcm) {
        return std::nullopt;
    }
    Format f;
    f.channels = u16At(bytes, chunk.offset + 2);
    const quint32 rateHz = u32At(bytes, chunk.offset + 4);
    f.blockAlign = u16At(bytes, chunk.offset + 12);
    f.bits = u16At(bytes, chunk.offset + 14);
    if (f.bits != 8 && f.bits != 16 && f.bits != 32) return std::nullopt;
    if (f.channels < 1 || f.channels > WaveFile::kMaxChannels) return std::nullopt;
    // The rate is compared as unsigned before the cast, so a value above the int range cannot pass
    // as a negative number.
    if (rateHz < quint32(WaveFile::kMinSampleRateHz) || rateHz > quint32(WaveFile::kMaxSampleRateHz))
        return std::nullopt;
    f.rateHz = int(rateHz);
    // For example, 2 channels of 16 bits need a block align of 4.
    if (f.blockAlign != f.channels * f.bits / 8) return std::nullopt;
    return f;
}

// Closes a descriptor when the read ends, however it ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Only parse calls this, with checked values. For 1000 sample bytes at 44100 Hz with 2 channels of
// 16 bits, the RIFF size is 36 + 1000 = 1036, the byte rate is 44100 * 4 = 176400 and the data
// size is 1000.
WaveFile::WaveFile(int channelCount, int sampleRateHz, int bitsPerSample, const QByteArray& samples)
    : channelCount_(channelCount), sampleRateHz_(sampleRateHz), bitsPerSample_(bitsPerSample) {
    const int blockAlign = channelCount * bitsPerSample / 8;
    bytes_.reserve(kPlainHeaderBytes + samples.size());
    bytes_.append("RIFF");
    appendU32(bytes_, quint32(kPlainHeaderBytes - kChunkHeaderBytes + samples.size()));
    bytes_.append("WAVEfmt ");
    appendU32(bytes_, quint32(kPcmFormatBytes));
    appendU16(bytes_, kFormatPcm);
    appendU16(bytes_, quint16(channelCount));
    appendU32(bytes_, quint32(sampleRateHz));
    appendU32(bytes_, quint32(sampleRateHz) * quint32(blockAlign));
    appendU16(bytes_, quint16(blockAlign));
    appendU16(bytes_, quint16(bitsPerSample));
    bytes_.append("data");
    appendU32(bytes_, quint32(samples.size()));
    bytes_.append(samples);
}

qint64 WaveFile::frameCount() const {
    // For example, 1044 bytes with 2 channels of 16 bits give (1044 - 44) / 4 = 250 frames.
    return (bytes_.size() - kPlainHeaderBytes) / (channelCount_ * bitsPerSample_ / 8);
}

std::optional<WaveFile> WaveFile::parse(const QByteArray& fileBytes) {
    if (fileBytes.size() < kRiffHeaderBytes || !fileBytes.startsWith("RIFF") || fileBytes.mid(8, 4) != "WAVE")
        return std::nullopt;

    // The chunks are walked within the bytes present, whatever the RIFF header declares.
    std::optional<Span> fmt;
    std::optional<Span> data;
    qsizetype at = kRiffHeaderBytes;
    // The walk stops once both chunks are found, or when fewer than 8 bytes remain for a chunk
    // header.
    while ((!fmt || !data) && fileBytes.size() - at >= kChunkHeaderBytes) {
        const QByteArray id = fileBytes.mid(at, 4);
        const Span body{at + kChunkHeaderBytes, qsizetype(u32At(fileBytes, at + 4))};
        // A cut-short chunk of another kind ends the walk, so the advance below is reached only
        // with a whole body.
        const bool whole = body.size <= fileBytes.size() - body.offset;
        if (id == "fmt " || id == "data") {
            if (!whole) return std::nullopt;  // cut short
            std::optional<Span>& found = id == "fmt " ? fmt : data;
            // Only the first fmt chunk and the first data chunk are kept.
            if (!found) found = body;
        } else if (!whole) {
            break;  // trailing bytes that are no chunk of ours
        }
        // For example, a chunk at 12 with size 5 puts the next header at 12 + 8 + 5 + 1 = 26. The
        // pad byte may step one past the end, which ends the loop.
        at = body.offset + body.size + (body.size & 1);  // odd sizes carry a pad byte
    }
    if (!fmt || !data) return std::nullopt;

    const std::optional<Format> format = readFormat(fileBytes, *fmt);
    if (!format) return std::nullopt;
    // A partial last frame is dropped: 1003 data bytes with a block align of 4 give 250 frames,
    // and 1000 bytes are copied.
    const qsizetype frames = data->size / format->blockAlign;
    if (frames == 0) return std::nullopt;
    return WaveFile(format->channels, format->rateHz, format->bits,
                    fileBytes.mid(data->offset, frames * format->blockAlign));
}

std::optional<WaveFile> WaveFile::read(const QString& path) {
    // Without O_NONBLOCK, opening a pipe of that name would wait for a writer.
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    // Folders, pipes and devices are refused before any read. st_size is only the starting size,
    // and the loop below checks the limit again.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes)
        return std::nullopt;

    // The file may change while it is read: the bytes that arrive are the ones checked.
    QByteArray fileBytes;
    // The buffer reserves one step beyond the stated size, so the read that reports end of file
    // needs no reallocation.
    fileBytes.reserve(qsizetype(info.st_size) + kReadStepBytes);
    for (;;) {
        const qsizetype had = fileBytes.size();
        fileBytes.resize(had + kReadStepBytes);
        const ssize_t got = ::read(fd.get(), fileBytes.data() + had, kReadStepBytes);
        // An interrupted read is retried after the space grown for it is dropped.
        if (got < 0 && errno == EINTR) {
            fileBytes.resize(had);
            continue;
        }
        if (got < 0) return std::nullopt;
        fileBytes.resize(had + got);
        if (got == 0) break;
        // A file that grows past the limit while it is read is refused, so at most one step beyond
        // the limit is ever held.
        if (fileBytes.size() > kMaxFileBytes) return std::nullopt;
    }
    return parse(fileBytes);
}

}  // namespace atalaya
