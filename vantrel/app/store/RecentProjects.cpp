/*
 * Scans the projects root on disk for the recent list and puts its rows in order for display. A
 * folder becomes a row once it looks like a project, its database yields a listing and a file to
 * open still exists; the finished rows are sorted and then cut to the limit. The sort choice is a
 * small value: a click makes a new value from it, apply orders rows by it, and keep and kept carry
 * it through the settings as text. Those last two share one key and one set of words, so they must
 * change together.
 */
#include "vantrel/app/store/RecentProjects.h"

#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectStore.h"

#include <algorithm>

namespace orvello::vantrel
{

namespace
{

constexpr const char* kSortKey = "recentSort";

int mastersIn (const juce::File& folder)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        if (file.getFileName().startsWithChar ('#') && file.hasFileExtension ("wav"))
            ++count;
    }
    return count;
}

// The tie-break shared by the scan and every column sort: later opened first, then folder paths
// in ascending code-point order.
bool laterOpenedThenFolder (const RecentProject& a, const RecentProject& b)
{
    if (a.opened != b.opened)
        return a.opened > b.opened;
    return a.folder.getFullPathName().compare (b.folder.getFullPathName()) < 0;
}

// These words are stored in the settings, so a changed word makes a sort kept under the old one
// read as the default.
const char* wordOf (RecentSort::Column column)
{
    switch (column)
    {
        case RecentSort::Column::name: return "name";
        case RecentSort::Column::masters: return "masters";
        case RecentSort::Column::opened: return "opened";
    }
    return "opened";
}

} // namespace

std::vector<RecentProject> recentProjects (int limit)
{
    std::vector<RecentProject> rows;
    const auto root = ProjectFolder::root();

    if (limit <= 0 || ! root.isDirectory())
        return rows;

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
    {
        // A folder listed in the root that is no link lies in it, so only its database needs
        // looking for; a link is checked where it leads. This spares resolving every path.
        const auto folder = entry.getFile();
        const bool project = folder.isSymbolicLink() ? ProjectFolder::isProject (folder)
                                                     : folder.getChildFile ("project.db").existsAsFile();
        if (! project)
            continue;

        const auto listing = ProjectStore::listingOf (folder);
        if (! listing || listing->source.isEmpty())
            continue;

        RecentProject row;
        row.folder = folder;
        row.source = juce::File (listing->source);
        // A source of /music/song.wav is looked for as song.wav in the project folder first, and
        // at its recorded path only when that is no file.
        const auto kept = folder.getChildFile (row.source.getFileName());
        row.file = kept.existsAsFile() ? kept : row.source;
        if (! row.file.existsAsFile())
            continue;

        row.created = listing->created;
        row.opened = listing->opened;
        row.masters = mastersIn (folder);
        rows.push_back (std::move (row));
    }

    // Sorting has to come before the cut, or the limit would keep whichever folders the scan met
    // first.
    std::sort (rows.begin(), rows.end(), [] (const RecentProject& a, const RecentProject& b) {
        if (a.opened != b.opened)
            return a.opened > b.opened;
        if (a.created != b.created)
            return a.created > b.created;
        return a.folder.getFullPathName().compare (b.folder.getFullPathName()) < 0;
    });

    // The early return took zero and negative limits, so the cast cannot wrap; the test keeps
    // resize from padding a short list with empty rows.
    if (static_cast<size_t> (limit) < rows.size())
        rows.resize (static_cast<size_t> (limit));

    return rows;
}

RecentSort RecentSort::clicked (Column clickedColumn) const
{
    if (clickedColumn == column)
        return { column, ! reversed };
    return { clickedColumn, false };
}

bool RecentSort::descending() const
{
    return column == Column::name ? reversed : ! reversed;
}

void RecentSort::apply (std::vector<RecentProject>& rows) const
{
    const auto sort = *this;
    std::sort (rows.begin(), rows.end(), [sort] (const RecentProject& a, const RecentProject& b) {
        // A negative d puts a first in the natural direction: 5 masters against 2 gives 2 - 5 =
        // -3, so the 5 leads.
        int d = 0;
        switch (sort.column)
        {
            case Column::name:
                d = a.file.getFileName().compareNatural (b.file.getFileName(), false);
                break;
            case Column::masters:
                d = b.masters - a.masters;
                break;
            case Column::opened:
                d = a.opened > b.opened ? -1 : (a.opened < b.opened ? 1 : 0);
                break;
        }

        // Only the column's own result is turned round. Negating the whole comparison would also
        // flip the ties and make equal rows precede each other, which std::sort forbids.
        if (d != 0)
            return sort.reversed ? d > 0 : d < 0;
        return laterOpenedThenFolder (a, b);
    });
}

RecentSort RecentSort::kept (const juce::PropertySet& settings)
{
    auto text = settings.getValue (kSortKey, {});
    RecentSort sort;

    // The suffix is nine characters with its space, so "masters reversed" leaves "masters" to
    // match. An unknown word drops the flag as well.
    const bool reversed = text.endsWith (" reversed");
    if (reversed)
        text = text.dropLastCharacters (9);

    for (const auto column : { Column::name, Column::masters, Column::opened })
        if (text == wordOf (column))
            return { column, reversed };

    return sort;
}

void RecentSort::keep (juce::PropertySet& settings) const
{
    juce::String word (wordOf (column));
    if (reversed)
        word << " reversed";
    settings.setValue (kSortKey, juce::var (word));
}

} // namespace orvello::vantrel
