/*
 * Opens audio from a path, from standard input or from memory. Inputs that can be refused from
 * `stat` alone are turned away before any decoding: missing paths, folders and empty regular
 * files. A seekable file or block device is wrapped as `FileBytes` over a stdio handle; a pipe,
 * FIFO or terminal becomes `StreamBytes` over its bare descriptor. The chosen byte source is then
 * handed to a `Programme`, which does the decoding. Every getter forwards to that `Programme`,
 * most of them to its first stream.
 */
#include "reading/AudioInput.h"

#include "reading/ByteSource.h"
#include "reading/Decoding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<AudioInput> AudioInput::open (const std::filesystem::path& file, const InputChoice& choice, juce::String& error)
{
    const auto standardInput = file == standardInputPath;
    struct stat status;

    // Standard input is checked with `fstat` on its descriptor, because "-" names no file on disk.
    // Any failing `stat` on a path is reported as a missing file, whatever `errno` holds.
    if (standardInput ? ::fstat (STDIN_FILENO, &status) != 0 : ::stat (file.c_str(), &status) != 0)
    {
        error = standardInput ? "standard input is closed" : "no such file";
        return {};
    }

    if (S_ISDIR (status.st_mode))
    {
        error = "is a folder with no audio files in it";
        return {};
    }

    // A pipe, a FIFO or a terminal has no size to tell: it is read as it comes.
    const auto isFile = S_ISREG (status.st_mode) || S_ISBLK (status.st_mode);

    // Only a regular file or block device can be judged empty by its size. A pipe that delivers no
    // bytes is passed on to the decoder.
    if (isFile && status.st_size == 0)
    {
        error = "the file is empty";
        return {};
    }

    // Standard input is duplicated, so the byte source can close its own descriptor and still
    // leave `STDIN_FILENO` open.
    const auto descriptor = standardInput ? ::dup (STDIN_FILENO) : ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
    auto* handle = descriptor >= 0 && isFile ? ::fdopen (descriptor, "rb") : nullptr;

    // If `fdopen` fails, no `FILE` owns the descriptor, so it is closed here. `errno` is read
    // before that close so that it still describes the failed call.
    if (descriptor < 0 || (isFile && handle == nullptr))
    {
        error = "cannot be opened: " + juce::String (std::strerror (errno));

        if (descriptor >= 0)
            ::close (descriptor);

        return {};
    }

    auto programme = std::make_unique<Programme>();
    // From here on, the byte source owns the handle or descriptor. A failure in `programme->open`
    // releases it along with the source.
    auto bytes = isFile ? std::unique_ptr<ByteSource> (std::make_unique<FileBytes> (handle)) : std::make_unique<StreamBytes> (descriptor);

    if (! programme->open (std::move (bytes), choice, error))
        return {};

    return std::unique_ptr<AudioInput> (new AudioInput (std::move (programme)));
}

std::unique_ptr<AudioInput> AudioInput::open (const void* data, size_t size, const InputChoice& choice, juce::String& error)
{
    // Only an empty block is refused up front; everything else is left for the decoder to judge.
    if (size == 0)
    {
        error = "the file is empty";
        return {};
    }

    auto programme = std::make_unique<Programme>();

    if (! programme->open (std::make_unique<MemoryBytes> (data, size), choice, error))
        return {};

    return std::unique_ptr<AudioInput> (new AudioInput (std::move (programme)));
}

AudioInput::AudioInput (std::unique_ptr<Programme> p)
    : programme (std::move (p))
{
}

AudioInput::~AudioInput() = default;

// The container, codec, rate and length are the first stream's; several read side by side share
// the rate.
juce::String AudioInput::getFormatName() const
{
    const auto& d = programme->first();
    // For example, codec "PCM" in container "WAV" gives "WAV", while codec "AAC" in container
    // "M4A" gives "M4A AAC".
    return d.codecTitle == "PCM" || d.codecTitle == d.container ? d.container : d.container + " " + d.codecTitle;
}

juce::String AudioInput::getContainerName() const { return programme->first().container; }
juce::String AudioInput::getCodecName() const { return programme->first().codecTitle; }
int AudioInput::getStreamNumber() const noexcept { return programme->numbers.front(); }
int AudioInput::getNumAudioStreams() const noexcept { return (int) programme->demuxer->audio.size(); }
int AudioInput::getNumChannels() const noexcept { return programme->channels; }
int AudioInput::getNumChannelsInStream() const noexcept { return programme->several() ? programme->channels : programme->first().channelsInStream; }
std::optional<std::array<int, 2>> AudioInput::getChosenChannels() const noexcept { return programme->first().chosen; }
std::vector<juce::String> AudioInput::getChannelNames() const { return programme->names; }
double AudioInput::getSampleRate() const noexcept { return programme->first().rate; }
int AudioInput::getBitsPerSample() const noexcept { return programme->first().bits; }
bool AudioInput::isFloatingPoint() const noexcept { return programme->first().isFloat; }
juce::int64 AudioInput::getLength() const noexcept { return programme->first().announced; }
juce::int64 AudioInput::getPosition() const noexcept { return programme->position; }
int AudioInput::read (juce::AudioBuffer<float>& buffer, int maxFrames) { return programme->read (buffer, maxFrames); }
juce::StringArray AudioInput::getWarnings() const { return programme->warnings(); }
std::optional<Damage> AudioInput::getDamage() const { return programme->damage(); }
std::vector<FormatChange> AudioInput::getFormatChanges() const { return programme->formatChanges(); }
std::optional<BeyondFloatRange> AudioInput::getBeyondFloatRange() const { return programme->beyondFloatRange(); }
// Example: a late start of 48000 frames at 48000 Hz gives 1.0 seconds. A stream that does not
// start late gives 0.
double AudioInput::getStartSeconds() const noexcept { return programme->first().startsLate() ? (double) programme->first().startFrames / programme->first().rate : 0.0; }

// `open` recognises standard input by comparing its path with this one.
const std::filesystem::path AudioInput::standardInputPath = "-";
