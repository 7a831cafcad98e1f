#include "run/Inputs.h"

#include "common/Paths.h"
#include "reading/AudioInput.h"
#include "reading/Formats.h"

#include <algorithm>
#include <set>
#include <tuple>

#include <sys/stat.h>

namespace
{
using commandline::FolderScan;
using commandline::UsageError;

// The names a folder's audio files go by: those of the formats read, audio files and the
// video files whose sound a delivery may be.
bool isAudioName (const std::filesystem::path& path)
{
    return formats::isAudioExtension (paths::extensionOf (path));
}

// The folders between the one given on the command line and a file found in it: none for a file
// at its top or given on its own.
std::filesystem::path foldersBelow (const FolderScan::Found& input)
{
    if (input.under.empty())
        return {};

    const auto below = input.path.parent_path().lexically_relative (input.under);
    return below == "." ? std::filesystem::path() : below;
}

// In a folder asked for, the pictures of a folder's files lie in the same folders below it as the
// files below the folder given: a mix.wav in each episode's folder keeps a picture of its own.
std::filesystem::path pictureFor (const std::optional<std::filesystem::path>& requested, bool singleInput, const std::filesystem::path& besides, const std::filesystem::path& below, const std::filesystem::path& fileName)
{
    if (! requested)
        return besides / fileName;

    if (singleInput && paths::extensionOf (*requested) == ".png")
        return *requested;

    return (below.empty() ? *requested : *requested / below) / fileName;
}

// A file as the system knows it, whatever the path that leads to it.
struct FileIdentity
{
    dev_t device;
    ino_t inode;

    bool operator<(const FileIdentity& other) const { return std::tie (device, inode) < std::tie (other.device, other.inode); }
    bool operator== (const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// Through links; none where nothing is there.
std::optional<struct stat> statusOf (const std::filesystem::path& path)
{
    struct stat status;
    return ::stat (path.c_str(), &status) == 0 ? std::optional<struct stat> (status) : std::nullopt;
}

FileIdentity identityOf (const struct stat& status)
{
    return { status.st_dev, status.st_ino };
}

// Whether two paths name one file, through links too.
bool isSameFile (const std::filesystem::path& a, const std::filesystem::path& b)
{
    if (a == b)
        return true;

    const auto sa = statusOf (a), sb = statusOf (b);
    return sa && sb && identityOf (*sa) == identityOf (*sb);
}

// A walk down the folders under one, in the order of the names in each; a folder met again
// through a link is not entered again.
class FolderWalk
{
public:
    struct File
    {
        bool throughALink;
        std::filesystem::path path;
        std::optional<FileIdentity> identity; // none for a link to nothing

        bool operator<(const File& other) const { return std::tie (throughALink, path) < std::tie (other.throughALink, other.path); }
    };

    FolderScan scan;
    std::vector<File> files;

    void enter (const std::filesystem::path& folder, FileIdentity identity)
    {
        entered.insert (identity);
        above.push_back ({ identity, folder });

        std::error_code error;
        std::vector<std::filesystem::path> entries;

        for (std::filesystem::directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
            if (it->path().filename().native().front() != '.')
                entries.push_back (it->path());

        if (error)
            scan.found.push_back ({ folder, "cannot be read: " + juce::String (error.message()), {} });

        std::sort (entries.begin(), entries.end());

        for (const auto& entry : entries)
            visit (entry);

        above.pop_back();
    }

private:
    void visit (const std::filesystem::path& entry)
    {
        const auto status = statusOf (entry);

        // A link to nothing, under an audio file's name, is refused with the reason.
        if (! status)
        {
            if (isAudioName (entry))
                files.push_back ({ true, entry, std::nullopt });
        }
        else if (S_ISREG (status->st_mode))
        {
            std::error_code error;

            if (isAudioName (entry))
                files.push_back ({ std::filesystem::canonical (entry, error) != entry, entry, identityOf (*status) });
            else
                ++scan.skipped;
        }
        else if (S_ISDIR (status->st_mode))
        {
            const auto identity = identityOf (*status);
            const auto loop = std::find_if (above.begin(), above.end(), [&] (const auto& folder)
                                            { return folder.first == identity; });

            if (loop != above.end())
                scan.warnings.add (paths::readable (entry) + " links back to " + paths::readable (loop->second) + "; its files are analysed once");
            else if (entered.count (identity) == 0)
                enter (entry, identity);
        }
    }

    std::set<FileIdentity> entered;
    std::vector<std::pair<FileIdentity, std::filesystem::path>> above;
};
} // namespace

namespace commandline
{
FolderScan audioFilesIn (const std::filesystem::path& folder)
{
    FolderWalk walk;
    const auto status = statusOf (folder);

    if (! status || ! S_ISDIR (status->st_mode))
        return {};

    walk.enter (folder, identityOf (*status));

    // A file that several paths lead to goes by the one without links, else by the first.
    std::sort (walk.files.begin(), walk.files.end());
    std::set<FileIdentity> taken;

    for (const auto& file : walk.files)
        if (! file.identity || taken.insert (*file.identity).second)
            walk.scan.found.push_back ({ file.path, {}, {} });

    std::stable_sort (walk.scan.found.begin(), walk.scan.found.end(), [] (const auto& a, const auto& b)
                      { return a.path < b.path; });

    for (auto& found : walk.scan.found)
        found.under = folder;

    // A delivery's files named otherwise than audio would be missing from the run without a word.
    if (const auto skipped = walk.scan.skipped; skipped > 0)
        walk.scan.warnings.add ("skipped " + juce::String (skipped) + (skipped == 1 ? " file under " : " files under ") + paths::readable (folder)
                                + (skipped == 1 ? " that is not audio by its name" : " that are not audio by their names"));

    return walk.scan;
}

std::vector<Job> plan (const RunOptions& options, juce::StringArray* warnings)
{
    std::vector<FolderScan::Found> inputs;

    for (const auto& input : options.inputs)
    {
        auto inFolder = input == AudioInput::standardInputPath ? FolderScan() : audioFilesIn (input);

        if (warnings != nullptr)
            warnings->addArray (inFolder.warnings);

        // A folder without any is left as it is, to be refused with the reason.
        if (inFolder.found.empty())
            inputs.push_back ({ input, {}, {} });
        else
            inputs.insert (inputs.end(), inFolder.found.begin(), inFolder.found.end());
    }

    std::vector<Job> jobs;
    const auto single = inputs.size() + (options.testSignal ? 1 : 0) == 1;

    const auto add = [&] (const juce::String& name, std::optional<std::filesystem::path> file, const std::filesystem::path& folder, const std::filesystem::path& below, const std::string& stem, const juce::String& refusal)
    {
        Job job { name, file, pictureFor (options.output, single, folder, below, stem + ".png"), {}, refusal };

        if (options.timeline)
            job.timeline = pictureFor (options.timeline, single, folder, below, stem + ".timeline.png");

        jobs.push_back (job);
    };

    // Standard input's pictures are named after it, in the current folder.
    for (const auto& input : inputs)
        if (input.path == AudioInput::standardInputPath)
            add ("standard input", input.path, std::filesystem::current_path(), {}, "stdin", input.refusal);
        else
            add (paths::readable (input.path), input.path, input.path.parent_path(), foldersBelow (input), input.path.filename().native(), input.refusal);

    if (options.testSignal)
        add ("test signal", std::nullopt, std::filesystem::current_path(), {}, testSignalName.toStdString(), {});

    // Two inputs of the same name would still overwrite each other's pictures where they come from
    // the tops of two folders, or are given on their own, and a picture of an earlier run given as
    // an input would be overwritten while it is read.
    std::set<std::filesystem::path> pictures;

    for (const auto& job : jobs)
    {
        for (const auto& picture : { std::optional<std::filesystem::path> (job.window), job.timeline })
        {
            if (! picture)
                continue;

            if (! pictures.insert (picture->lexically_normal()).second)
                throw UsageError { "two inputs would write the same picture " + paths::readable (*picture) };

            for (const auto& input : inputs)
                if (isSameFile (*picture, input.path))
                    throw UsageError { "the picture " + paths::readable (*picture) + " would overwrite the input " + paths::readable (input.path)
                                       + "; nothing was written" };
        }
    }

    // Nor do the run's own files, the spreadsheet and the page: none takes an input's place, a
    // picture's, or the other's.
    const std::pair<const char*, const std::optional<std::filesystem::path>*> runFiles[] { { "the spreadsheet", &options.csv }, { "the page", &options.html } };

    for (size_t i = 0; i < std::size (runFiles); ++i)
    {
        // Named, not bound: a lambda may not capture a structured binding before C++20.
        const auto* name = runFiles[i].first;
        const auto& file = *runFiles[i].second;

        if (! file)
            continue;

        const auto clash = [&] (const char* what, const std::filesystem::path& other)
        {
            if (isSameFile (*file, other))
                throw UsageError { juce::String (name) + " " + paths::readable (*file) + " would overwrite " + what + " " + paths::readable (other) + "; nothing was written" };
        };

        for (const auto& input : inputs)
            clash ("the input", input.path);

        for (const auto& picture : pictures)
            clash ("the picture", picture);

        for (size_t before = 0; before < i; ++before)
            if (const auto& [otherName, other] = runFiles[before]; *other)
                clash (otherName, **other);
    }

    return jobs;
}
} // namespace commandline
