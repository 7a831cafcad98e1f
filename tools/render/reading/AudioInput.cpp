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

    if (isFile && status.st_size == 0)
    {
        error = "the file is empty";
        return {};
    }

    const auto descriptor = standardInput ? ::dup (STDIN_FILENO) : ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
    auto* handle = descriptor >= 0 && isFile ? ::fdopen (descriptor, "rb") : nullptr;

    if (descriptor < 0 || (isFile && handle == nullptr))
    {
        error = "cannot be opened: " + juce::String (std::strerror (errno));

        if (descriptor >= 0)
            ::close (descriptor);

        return {};
    }

    auto decoding = std::make_unique<Decoding>();
    auto bytes = isFile ? std::unique_ptr<ByteSource> (std::make_unique<FileBytes> (handle)) : std::make_unique<StreamBytes> (descriptor);

    if (! decoding->open (std::move (bytes), choice, error))
        return {};

    return std::unique_ptr<AudioInput> (new AudioInput (std::move (decoding)));
}

std::unique_ptr<AudioInput> AudioInput::open (const void* data, size_t size, const InputChoice& choice, juce::String& error)
{
    if (size == 0)
    {
        error = "the file is empty";
        return {};
    }

    auto decoding = std::make_unique<Decoding>();

    if (! decoding->open (std::make_unique<MemoryBytes> (data, size), choice, error))
        return {};

    return std::unique_ptr<AudioInput> (new AudioInput (std::move (decoding)));
}

AudioInput::AudioInput (std::unique_ptr<Decoding> d)
    : decoding (std::move (d))
{
}

AudioInput::~AudioInput() = default;

juce::String AudioInput::getFormatName() const
{
    const auto& d = *decoding;
    return d.codecTitle == "PCM" || d.codecTitle == d.container ? d.container : d.container + " " + d.codecTitle;
}

juce::String AudioInput::getContainerName() const { return decoding->container; }
juce::String AudioInput::getCodecName() const { return decoding->codecTitle; }
int AudioInput::getStreamNumber() const noexcept { return decoding->streamNumber; }
int AudioInput::getNumAudioStreams() const noexcept { return decoding->audioStreams; }
int AudioInput::getNumChannels() const noexcept { return decoding->channels; }
int AudioInput::getNumChannelsInStream() const noexcept { return decoding->channelsInStream; }
std::optional<std::array<int, 2>> AudioInput::getChosenChannels() const noexcept { return decoding->chosen; }
double AudioInput::getSampleRate() const noexcept { return decoding->rate; }
int AudioInput::getBitsPerSample() const noexcept { return decoding->bits; }
bool AudioInput::isFloatingPoint() const noexcept { return decoding->isFloat; }
juce::int64 AudioInput::getLength() const noexcept { return decoding->announced; }
juce::int64 AudioInput::getPosition() const noexcept { return decoding->position; }
int AudioInput::read (juce::AudioBuffer<float>& buffer, int maxFrames) { return decoding->read (buffer, maxFrames); }
juce::StringArray AudioInput::getWarnings() const { return decoding->warnings(); }
std::optional<Damage> AudioInput::getDamage() const { return decoding->damage(); }
std::vector<FormatChange> AudioInput::getFormatChanges() const { return decoding->changes; }
std::optional<BeyondFloatRange> AudioInput::getBeyondFloatRange() const { return decoding->beyondFloat; }
double AudioInput::getStartSeconds() const noexcept { return decoding->startsLate() ? (double) decoding->startFrames / decoding->rate : 0.0; }

const std::filesystem::path AudioInput::standardInputPath = "-";
