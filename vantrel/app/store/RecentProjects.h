#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvello::vantrel
{

/** One project of the recent list, read from its folder and database. */
struct RecentProject
{
    juce::File file;    ///< what to open: the kept copy in the folder when it is a file, else the source
    juce::File folder;  ///< the project folder
    juce::File source;  ///< the source as the project records it
    int masters = 0;    ///< files directly in the folder named "#…" with the extension "wav" in any case
    juce::Time created;
    juce::Time opened;
};

/** The projects under the projects root, the latest opened first (equal opened: later created
    first, then folder paths ascending), at most limit of them. Reads every project folder at each
    call; a folder that is no readable project, or whose kept copy and source are both gone, is
    left out without a word. */
std::vector<RecentProject> recentProjects (int limit);

/** The order in which the recent-projects panel shows its rows, and its kept form. */
struct RecentSort
{
    enum class Column { name, masters, opened };

    Column column = Column::opened;
    bool reversed = false;

    /** What a click on a column head makes: the same column turned round, or another column
        in its natural direction. */
    RecentSort clicked (Column clickedColumn) const;

    /** Whether the rows run from high to low (names: when reversed; the others: unless reversed). */
    bool descending() const;

    /** Sorts the rows in place: names A to Z, most masters, newest opened first, unless
        reversed; ties go to the later opened, then the lower folder path, in either direction. */
    void apply (std::vector<RecentProject>& rows) const;

    /** The sort kept under "recentSort"; any text not written by keep reads opened, newest first. */
    static RecentSort kept (const juce::PropertySet& settings);

    /** Writes the sort under "recentSort": the column's word, then " reversed" when reversed. */
    void keep (juce::PropertySet& settings) const;

    bool operator== (const RecentSort&) const = default;
};

} // namespace orvello::vantrel
