/*
 * Encodes tracks of interleaved float samples as AAC into one fragmented M4A file. write() sets a
 * block on the recording's clock by padding with silence or cutting an overlap; encode() makes it
 * planar and fills the track's fifo, drain() feeds the encoder whole frames, and writePacket()
 * passes the packets to the muxer. flushFragment() then decides whether to close a fragment.
 * finish() pads the tracks to a common end, empties the encoders and writes the trailer. A Status
 * holds a value on failure, and a failed write is kept in m_failure so that later writes are
 * refused.
 */
#include "M4aWriter.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace {

// How far, in microseconds, the furthest track must advance before the next fragment is cut.
constexpr int64_t fragmentUs = 250000;

AppError ffmpegError(const QString& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return AppError{QStringLiteral("M4aWriter"), code, what + QStringLiteral(": ") + QString::fromUtf8(text), {}};
}

} // namespace

class M4aWriter::Track {
public:
    // The FFmpeg free functions accept null, so a track that create() left half built can be
    // destroyed as well.
    ~Track()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&codec);
    }

    // Belongs to the format context, which frees it; the destructor therefore leaves it alone.
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int channels = 0;
    // The time stamp of the next encoder frame, in samples. It trails fed by the frames still in
    // the fifo.
    qint64 nextPts = 0;
    // Frames handed to the encoder so far: where the track's next frame lies on the recording's clock.
    qint64 fed = 0;

    qint64 framesAt(qint64 us) const { return us * codec->sample_rate / 1000000; }
    qint64 fedUs() const { return fed * 1000000 / codec->sample_rate; }
};

M4aWriter::M4aWriter(QString path, AVFormatContext* format) : m_path(std::move(path)), m_format(format) {}

M4aWriter::~M4aWriter()
{
    close();
}

Result<std::unique_ptr<M4aWriter>> M4aWriter::create(const QString& path, const QList<TrackFormat>& tracks)
{
    AVFormatContext* format = nullptr;
    QByteArray file = QFile::encodeName(path);
    int code = avformat_alloc_output_context2(&format, nullptr, "ipod", file.constData());
    if (code < 0)
        return ffmpegError(QStringLiteral("Could not prepare the recording file"), code);
    // From here the writer owns the format context, so each early return below frees it through
    // the destructor.
    std::unique_ptr<M4aWriter> writer(new M4aWriter(path, format));
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    for (const TrackFormat& wanted : tracks) {
        auto track = std::make_unique<Track>();
        track->channels = wanted.channels;
        track->stream = avformat_new_stream(format, nullptr);
        track->codec = avcodec_alloc_context3(aac);
        track->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        track->codec->sample_rate = wanted.sampleRate;
        track->codec->bit_rate = wanted.bitRate;
        track->codec->time_base = AVRational{1, wanted.sampleRate};
        av_channel_layout_default(&track->codec->ch_layout, wanted.channels);
        // Such a container keeps the codec's setup data in its own header. The flag has to be set
        // before the encoder is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            track->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((code = avcodec_open2(track->codec, aac, nullptr)) < 0)
            return ffmpegError(QStringLiteral("Could not open the AAC encoder"), code);
        // Copied after opening, because only then has the encoder filled in its setup data and
        // frame size.
        avcodec_parameters_from_context(track->stream->codecpar, track->codec);
        track->stream->time_base = track->codec->time_base;
        AVSampleFormat input = AV_SAMPLE_FMT_FLT;
        // Rate and layout are the same on both sides: this only turns interleaved samples into
        // planar ones.
        code = swr_alloc_set_opts2(&track->resampler, &track->codec->ch_layout, AV_SAMPLE_FMT_FLTP, wanted.sampleRate,
                                   &track->codec->ch_layout, input, wanted.sampleRate, 0, nullptr);
        if (code < 0 || (code = swr_init(track->resampler)) < 0)
            return ffmpegError(QStringLiteral("Could not prepare the sample conversion"), code);
        // Only a starting size: the fifo grows when a longer block is written.
        track->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, wanted.channels, track->codec->frame_size * 4);
        track->frame = av_frame_alloc();
        track->packet = av_packet_alloc();
        writer->m_tracks.push_back(std::move(track));
    }
    // Opened once all the encoders are ready, so a failure before this point leaves no file
    // behind.
    if ((code = avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return ffmpegError(QStringLiteral("Could not create the recording file"), code);
    // A fragmented file is readable at every fragment's end, so a crash loses at most the last one.
    format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    AVDictionary* options = nullptr;
    // Fragments are cut here, on the recording's clock, not by the muxer counting samples.
    av_dict_set(&options, "movflags", "+empty_moov+default_base_moof+frag_custom", 0);
    code = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (code < 0) {
        writer->discard();
        return ffmpegError(QStringLiteral("Could not write the recording file"), code);
    }
    return writer;
}

// Differences of up to one encoder frame are taken as jitter and the block is simply appended.
// With 48000 frames fed and a frame size of 1024, a block at 50000 gets 2000 frames of silence
// before it, one at 48500 is appended as it is, and one at 46000 loses its first 2000 frames. A
// block that lies wholly in the past shrinks to nothing, which encode() accepts.
Status M4aWriter::write(int trackIndex, const float* interleaved, int frames, qint64 atUs)
{
    if (m_failure)
        return m_failure;
    Track& track = *m_tracks.at(size_t(trackIndex));
    const qint64 at = track.framesAt(atUs);
    const qint64 slack = track.codec->frame_size;
    if (at > track.fed + slack) {
        if (Status failed = encodeSilence(track, at - track.fed))
            return written(failed);
    } else if (at < track.fed - slack) {
        const int overlap = int(std::min<qint64>(frames, track.fed - at));
        interleaved += qsizetype(overlap) * track.channels;
        frames -= overlap;
    }
    if (Status failed = encode(track, interleaved, frames))
        return written(failed);
    return written(flushFragment());
}

Status M4aWriter::written(Status status)
{
    if (status)
        m_failure = status;
    return status;
}

// The blocks are one second long and share one buffer: 150000 frames at 48000 Hz go in as three of
// 48000 and one of 6000.
Status M4aWriter::encodeSilence(Track& track, qint64 frames)
{
    // In blocks: a player paused for an hour is a long stretch of silence.
    const qint64 block = track.codec->sample_rate;
    const std::vector<float> silence(size_t(std::min(frames, block) * track.channels), 0.0f);
    for (qint64 left = frames; left > 0; left -= block)
        if (Status failed = encode(track, silence.data(), int(std::min(left, block))))
            return failed;
    return std::nullopt;
}

// The furthest track sets the pace, so a silent one does not delay the cut. The first packet is
// flushed without waiting; after a flush at 1000000 us, the next comes once a track reaches
// 1250000 us and a packet has been written since.
Status M4aWriter::flushFragment()
{
    qint64 reachedUs = 0;
    for (const auto& track : m_tracks)
        reachedUs = std::max(reachedUs, track->fedUs());
    if (!m_unflushed || (m_flushedUs && reachedUs < *m_flushedUs + fragmentUs))
        return std::nullopt;
    // A null packet makes the muxer write out what it holds, which under frag_custom ends the
    // fragment.
    if (int code = av_write_frame(m_format, nullptr); code < 0)
        return ffmpegError(QStringLiteral("Could not write the recording"), code);
    m_unflushed = false;
    m_flushedUs = reachedUs;
    return std::nullopt;
}

Status M4aWriter::encode(Track& track, const float* interleaved, int frames)
{
    if (frames <= 0)
        return std::nullopt;
    std::vector<std::vector<float>> planes(size_t(track.channels), std::vector<float>(size_t(frames)));
    std::vector<uint8_t*> out;
    for (auto& plane : planes)
        out.push_back(reinterpret_cast<uint8_t*>(plane.data()));
    const uint8_t* in = reinterpret_cast<const uint8_t*>(interleaved);
    int converted = swr_convert(track.resampler, out.data(), frames, &in, frames);
    if (converted < 0)
        return ffmpegError(QStringLiteral("Could not convert the samples"), converted);
    av_audio_fifo_write(track.fifo, reinterpret_cast<void**>(out.data()), converted);
    // Counted when the frames enter the fifo, before they are encoded, so write() compares the
    // next block with all the sound accepted so far.
    track.fed += converted;
    return drain(track, false);
}

// With 2500 frames in the fifo and a frame size of 1024, two frames are encoded and 452 wait for
// more sound. Only with flush set does that short remainder go out, since the encoder takes a
// short frame only as its last.
Status M4aWriter::drain(Track& track, bool flush)
{
    const int frameSize = track.codec->frame_size;
    while (av_audio_fifo_size(track.fifo) >= frameSize || (flush && av_audio_fifo_size(track.fifo) > 0)) {
        int count = std::min(frameSize, av_audio_fifo_size(track.fifo));
        // Lets go of the previous buffers, which the encoder may still be using, and resets the
        // fields. They must be set again before av_frame_get_buffer(), which works out the size
        // from them.
        av_frame_unref(track.frame);
        track.frame->nb_samples = count;
        track.frame->format = AV_SAMPLE_FMT_FLTP;
        track.frame->sample_rate = track.codec->sample_rate;
        av_channel_layout_copy(&track.frame->ch_layout, &track.codec->ch_layout);
        av_frame_get_buffer(track.frame, 0);
        av_audio_fifo_read(track.fifo, reinterpret_cast<void**>(track.frame->data), count);
        track.frame->pts = track.nextPts;
        track.nextPts += count;
        if (int code = avcodec_send_frame(track.codec, track.frame); code < 0)
            return ffmpegError(QStringLiteral("Could not encode the recording"), code);
        // The encoder works with a delay, so one frame may yield no packet or several.
        while (avcodec_receive_packet(track.codec, track.packet) == 0)
            if (Status failed = writePacket(track))
                return failed;
    }
    return std::nullopt;
}

Status M4aWriter::writePacket(Track& track)
{
    // The muxer may have changed the stream's time base when the header was written, so time
    // stamps counted in samples are converted.
    av_packet_rescale_ts(track.packet, track.codec->time_base, track.stream->time_base);
    track.packet->stream_index = track.stream->index;
    // Written at once, not interleaved: a track that falls silent must not hold the other's sound back.
    if (int code = av_write_frame(m_format, track.packet); code < 0)
        return ffmpegError(QStringLiteral("Could not write the recording"), code);
    m_unflushed = true;
    return std::nullopt;
}

Status M4aWriter::finish(qint64 endUs)
{
    // The file is already closed, so a repeated call does nothing and reports success.
    if (!m_format)
        return std::nullopt;
    // What was written before the failure stays readable, fragment by fragment.
    if (m_failure) {
        close();
        return m_failure;
    }
    if (Status failed = padTo(endUs))
        return failed;
    for (auto& track : m_tracks) {
        if (Status failed = drain(*track, true))
            return failed;
        // A null frame tells the encoder that no more will come, and it then releases the packets
        // it held back. The fifo must be emptied first, as no frame is accepted afterwards.
        avcodec_send_frame(track->codec, nullptr);
        while (avcodec_receive_packet(track->codec, track->packet) == 0)
            if (Status failed = writePacket(*track))
                return failed;
    }
    int code = av_write_trailer(m_format);
    // The file is closed whether or not the trailer could be written; its error is reported
    // afterwards.
    close();
    if (code < 0)
        return ffmpegError(QStringLiteral("Could not finish the recording file"), code);
    return std::nullopt;
}

// The end moves out to the furthest track: with tracks at 2.0 s and 1.5 s and an end of 1.8 s, the
// second gets half a second of silence and both end at 2.0 s.
Status M4aWriter::padTo(qint64 endUs)
{
    // Tracks end together, and a track that got no sound still holds one frame, so players read the file.
    for (const auto& track : m_tracks)
        endUs = std::max(endUs, track->fedUs());
    for (auto& track : m_tracks) {
        const qint64 wanted = std::max<qint64>(track->framesAt(endUs), track->codec->frame_size);
        if (wanted > track->fed)
            if (Status failed = encodeSilence(*track, wanted - track->fed))
                return failed;
    }
    return std::nullopt;
}

void M4aWriter::discard()
{
    // The file is closed before it is removed.
    close();
    QFile::remove(m_path);
}

// Writes no trailer; that is left to finish(). Clearing m_format makes a second call harmless,
// which the destructor relies on after finish() or discard().
void M4aWriter::close()
{
    m_tracks.clear();
    if (!m_format)
        return;
    avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
}
