#include "report/Spreadsheet.h"

#include <vector>

namespace spreadsheet
{
namespace
{
    struct Column
    {
        const char* name;
        // In the JSON report: keys by '.', an element of a list by its index, each element's
        // value by '*' and a list's length by '#'.
        const char* path;
        const char* meaning;
    };

    // The figures a desk sorts by; the JSON has everything else.
    const std::vector<Column>& columns()
    {
        static const std::vector<Column> table {
            { "path", "file.path", "the input, as the reports name it" },
            { "error", "error", "why the input gave no report; empty where it did" },
            { "verdict", "verdict.pass", "true or false against the limits given; empty without limits" },
            { "reasons", "verdict.reasons", "why it failed, one reason per limit, separated by \"; \"" },
            { "findings", "findings.*.kind", "what is wrong with the file, by the words --forbid takes, separated by \"; \"; empty where nothing is" },
            { "container", "file.container", "the container, such as WAV or MP4" },
            { "codec", "file.codec", "the codec, such as PCM or AAC" },
            { "sample_rate_hz", "file.sample_rate", "the sample rate in Hz" },
            { "channels", "file.channels", "the channels analysed, 1 or 2" },
            { "bits_per_sample", "file.bits_per_sample", "the stored word length of a lossless codec; 0 for a lossy one" },
            { "seconds", "file.seconds", "the length read, in seconds" },
            { "damaged_seconds", "file.damage.seconds", "the seconds of audio the file should hold and does not; empty where it is whole, or where how much is lost is not known (findings says damaged)" },
            { "format_changes", "file.format_changes.#", "how often the stream changes its sample rate or channels part-way" },
            { "integrated_lufs", "loudness.integrated_lufs", "the integrated loudness in LUFS" },
            { "range_lu", "loudness.range_lu", "the loudness range in LU" },
            { "max_momentary_lufs", "loudness.max_momentary_lufs", "the loudest 400 ms in LUFS" },
            { "max_short_term_lufs", "loudness.max_short_term_lufs", "the loudest 3 s in LUFS" },
            { "true_peak_l_dbtp", "loudness.true_peak_dbtp.0", "the left channel's true peak in dBTP" },
            { "true_peak_r_dbtp", "loudness.true_peak_dbtp.1", "the right channel's true peak in dBTP" },
            { "sample_peak_l_dbfs", "sample_peak_dbfs.0", "the left channel's largest sample in dBFS" },
            { "sample_peak_r_dbfs", "sample_peak_dbfs.1", "the right channel's largest sample in dBFS" },
            { "mono_fold_integrated_lufs", "loudness.mono_fold.integrated_lufs", "the fold to mono's integrated loudness in LUFS" },
            { "mono_fold_difference_lu", "loudness.mono_fold.difference_lu", "how much quieter the fold is, in LU" },
            { "correlation_min", "correlation.min", "the lowest correlation, -1 to +1" },
            { "correlation_min_at_seconds", "correlation.min_at_seconds", "when it was lowest, in seconds" },
            { "correlation_mean", "correlation.mean", "the mean correlation" },
            { "share_below_0", "correlation.share_below_0", "the share of the time below 0, 0 to 1" },
            { "silent_seconds", "silent_seconds", "the seconds of silence, in runs of at least 10 ms" },
            { "head_silence_seconds", "silence.head_seconds", "the seconds under -60 dBFS before the audio starts" },
            { "tail_silence_seconds", "silence.tail_seconds", "the seconds under -60 dBFS after it ends" },
            { "correlation_whole_file", "channels_compared.correlation_whole_file", "the channels' correlation over the whole file, from all their samples" },
            { "polarity_inverted", "channels_compared.polarity_inverted", "true where one channel looks polarity-inverted against the other" },
            { "silent_channel_stretches", "channels_compared.silent_stretches", "the stretches of more than a second where one channel is silent (under -90 dBFS); empty for mono" },
            { "dc_offset_l", "dc_offset.0", "the left channel's mean sample, -1 to +1" },
            { "dc_offset_r", "dc_offset.1", "the right channel's mean sample" },
            { "clipping_runs", "clipping.runs", "the runs of two or more samples at full scale" },
            { "out_of_phase_stretches", "out_of_phase.count", "the stretches out of phase, of the whole signal and every band together" },
            { "warnings", "warnings", "what was wrong with the file, separated by \"; \"" },
        };

        return table;
    }

    // The value at the path's keys from `first` on, or void where the report has none.
    juce::var at (const juce::var& json, const juce::StringArray& keys, int first = 0)
    {
        auto value = json;

        for (auto i = first; i < keys.size(); ++i)
        {
            const auto& key = keys[i];

            if (value.isArray() && key == "*")
            {
                juce::Array<juce::var> each;

                for (const auto& element : *value.getArray())
                    each.add (at (element, keys, i + 1));

                return each;
            }

            if (value.isArray() && key == "#")
                value = value.size();
            else if (value.isArray())
                value = key.containsOnly ("0123456789") && key.getIntValue() < value.size() ? value[key.getIntValue()] : juce::var();
            else if (value.isObject())
                value = value.getProperty (juce::Identifier (key), juce::var());
            else
                return {};
        }

        return value;
    }

    std::string field (const juce::String& text)
    {
        const auto bytes = text.toStdString();

        if (bytes.find_first_of (",\"\r\n") == std::string::npos)
            return bytes;

        std::string quoted = "\"";

        for (const auto c : bytes)
            quoted += c == '"' ? std::string ("\"\"") : std::string (1, c);

        return quoted + "\"";
    }

    // A list joined by "; ", text as it is, and a number or a truth as the JSON line writes it.
    juce::String cell (const juce::var& value)
    {
        if (value.isVoid() || value.isUndefined())
            return {};

        if (value.isArray())
        {
            juce::StringArray parts;

            for (const auto& element : *value.getArray())
                parts.add (cell (element));

            return parts.joinIntoString ("; ");
        }

        if (value.isString())
            return value.toString();

        return juce::JSON::toString (value, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (6));
    }

    std::string line (const std::vector<juce::String>& cells)
    {
        std::string out;

        for (size_t i = 0; i < cells.size(); ++i)
            out += (i > 0 ? "," : "") + field (cells[i]);

        return out + "\r\n";
    }
} // namespace

std::string header()
{
    std::vector<juce::String> names;

    for (const auto& column : columns())
        names.push_back (column.name);

    return line (names);
}

std::string row (const juce::var& json)
{
    std::vector<juce::String> cells;

    for (const auto& column : columns())
        cells.push_back (cell (at (json, juce::StringArray::fromTokens (column.path, ".", ""))));

    return line (cells);
}

std::string errorRow (const juce::String& path, const juce::String& error)
{
    auto* object = new juce::DynamicObject();
    auto* file = new juce::DynamicObject();
    file->setProperty ("path", path);
    object->setProperty ("file", juce::var (file));
    object->setProperty ("error", error);
    return row (juce::var (object));
}

} // namespace spreadsheet
