#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace atalaya {

// An integer PCM sound read from a WAV file and checked, kept in the plain form that a WAV
// reader finishes reading whatever the file looked like: the RIFF header, one 16-byte format
// chunk and one data chunk of whole frames, every declared size matching the bytes present.
class WaveFile {
public:
    // Larger files are not played: an alert lasts seconds, and the file is read at every play.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr int kMaxChannels = 8;
    static constexpr int kMinSampleRateHz = 1000;
    static constexpr int kMaxSampleRateHz = 384000;

    // The sound in the regular file at path, or nothing when it cannot be played: missing, not
    // a regular file (a folder, a pipe, a device), larger than kMaxFileBytes, unreadable, or
    // holding bytes that parse() refuses. Never waits on anything but the file's own bytes.
    static std::optional<WaveFile> read(const QString& path);

    // The sound in the bytes of a RIFF WAVE file, or nothing unless they hold a format chunk of
    // integer PCM (format tag 1, or the extensible tag with the PCM sub-format) with 8, 16 or
    // 32 bits per sample, 1 to kMaxChannels channels and a rate from kMinSampleRateHz to
    // kMaxSampleRateHz, and a data chunk of at least one whole frame whose declared size is
    // all present. Chunks may come in any order and carry the pad byte of odd sizes; chunks
    // we do not use, the size in the RIFF header and a partial last frame are ignored.
    static std::optional<WaveFile> parse(const QByteArray& fileBytes);

    int channelCount() const { return channelCount_; }
    int sampleRateHz() const { return sampleRateHz_; }
    int bitsPerSample() const { return bitsPerSample_; }
    qint64 frameCount() const;

    // The sound as a plain WAV file.
    const QByteArray& bytes() const { return bytes_; }

private:
    WaveFile(int channelCount, int sampleRateHz, int bitsPerSample, const QByteArray& samples);

    int channelCount_;
    int sampleRateHz_;
    int bitsPerSample_;
    QByteArray bytes_;
};

}  // namespace atalaya
