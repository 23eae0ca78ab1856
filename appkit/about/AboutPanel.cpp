/*
 * Builds and runs the panel with the program's version table, its links, the update check and an
 * optional tip row. The constructor turns the config into cells, child components and the copied
 * text, then sets a size that matches the bands resized cuts from top and bottom. A check goes
 * from runCheck through the checker to showResult, which ends in the status line or, by
 * showUpdate, in the update link; the two share one slot. A timer drives the tip row's pulse and
 * the short "copied" notice, and the links' mouse events come back to the panel for the hint line.
 */
#include "appkit/VersionBadge.h"

#include "appkit/TextFill.h"
#include "appkit/about/AboutTexts.h"
#include "appkit/brand/BrandColours.h"
#include "appkit/brand/MakerMark.h"
#include "appkit/brand/Wordmark.h"
#include "appkit/i18n/KitTables.h"
#include "appkit/i18n/KitTexts.h"
#include "appkit/update/GithubReply.h"

#include <cmath>

namespace korvane::appkit
{

using Panel = VersionBadge::Panel;
namespace english = i18n::english;

namespace
{

const juce::Colour kQuiet { 0xff9a9aa4 };
const juce::Colour kFaint { 0xff6f6f79 };
const juce::Colour kUpToDate { 0xff7be29a };
const juce::Colour kOffline { 0xffb0b0b8 };

// Takes the path without a leading slash, since the slash after the host is added here.
juce::String githubPage (const juce::String& path)
{
    return juce::String ("https://") + update::kGithubWebHost + "/" + path;
}

/** One table row's five texts before its cells are made. */
struct RowSource
{
    juce::String name, version, repository, commit, state;
};

/** A note's wording: the site's wording when a product key is set and the field keeps its
    GitHub default, the GitHub wording translated when it keeps that default, else as given. */
juce::String noteWording (const juce::String& field, const char* githubDefault, const char* siteWording,
                          const UpdateChecker& checker)
{
    // The default is recognised by its text, so a config that repeats the default wording word for
    // word is translated as well, while any other wording is shown untranslated.
    if (field == githubDefault)
    {
        if (checker.config().productKey.isNotEmpty())
        {
            const NamedValue site[] = { { "site", checker.host() } };
            return fillNamed (i18n::tr (siteWording), site);
        }

        return i18n::tr (githubDefault);
    }

    return field;
}

// Fills an ellipse given in a 40 by 40 drawing grid whose centre (20, 20) lands on origin. At
// scale 0.85 a cx of 9 lies (9 - 20) * 0.85 = -9.35 pixels from origin.
void fillTurnedEllipse (juce::Graphics& g, float scale, juce::Point<float> origin, float w, float h, float cx,
                        float cy, float angle)
{
    juce::Path ellipse;
    // The ellipse is built around (0, 0) so that the rotation turns it about its own centre.
    // Moving it before turning it would swing it around origin instead.
    ellipse.addEllipse (-w / 2.0f, -h / 2.0f, w, h);
    ellipse.applyTransform (juce::AffineTransform::rotation (angle)
                                .scaled (scale)
                                .translated ((cx - 20.0f) * scale + origin.x, (cy - 20.0f) * scale + origin.y));
    g.fillPath (ellipse);
}

} // namespace

Panel::TitleHit::TitleHit() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

Panel::TitleHit::~TitleHit() = default;

// The panel paints the product name itself and picks its ink from titleHit.isMouseOver, so it is
// the parent that has to be repainted on enter and on exit.
void Panel::TitleHit::mouseEnter (const juce::MouseEvent&)
{
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void Panel::TitleHit::mouseExit (const juce::MouseEvent&)
{
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void Panel::TitleHit::mouseUp (const juce::MouseEvent& event)
{
    // The release must fall inside the area, and a URL that is not well formed, such as one from
    // an unset product page, makes the click do nothing.
    if (getLocalBounds().contains (event.getPosition()) && url.isWellFormed())
        url.launchInDefaultBrowser();
}

Panel::BareButton::BareButton() : juce::Button ({}) {}

// The constructor measures the columns with this font and resized measures the product link with
// it, so labels and links in the table must use it too or their texts no longer fit.
juce::Font Panel::tableFont() const { return juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain); }

float Panel::textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The range 0, -1 takes in all glyphs, and true counts white space, so trailing spaces add to
    // the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Used for both names in the title row; resized calls it at 36 to measure them and again with the
// height it settled on.
juce::Font Panel::titleFont (float height) const
{
    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (height);

    return brand::wordmarkFont (height);
}

Panel::Panel (VersionBadge& owner, Config panelConfig, juce::String formatWord,
              juce::ReferenceCountedObjectPtr<juce::Typeface> panelTypeface)
    : badge (&owner), config (std::move (panelConfig)), format (std::move (formatWord)), typeface (std::move (panelTypeface))
{
    // The brand mark's handler calls this member at click time, so a function assigned to launch
    // later takes effect there.
    launch = [] (const juce::URL url) { return url.launchInDefaultBrowser(); };
    const auto& checker = owner.checker;
    // These settings also choose releasePage, which serves as the update address when a check
    // result brings none. Without a product key it is a GitHub page: the release list if a tag
    // prefix is set, else the latest release.
    const auto& cc = checker.config();

    // 2. The page the update row offers.
    if (cc.productKey.isEmpty())
        releasePage = githubPage (cc.repository) + (cc.tagPrefix.isNotEmpty() ? "/releases" : "/releases/latest");
    else
        releasePage = cc.productPage.isNotEmpty() ? cc.productPage : cc.site;

    // 4.-5. The table's rows and their cells.
    const auto font = tableFont();
    std::vector<RowSource> sources;
    // The program itself must stay the first row, because the cell loop treats index 0 specially.
    // With a product key its repository is left empty, which later keeps its version and commit
    // from becoming links.
    sources.push_back ({ config.product, cc.version, cc.productKey.isEmpty() ? cc.repository : juce::String(), {}, {} });

    if (config.coreVersion.isNotEmpty())
        sources.push_back ({ config.coreName.trimEnd(), config.coreVersion, config.coreRepository, {}, {} });

    for (const auto& library : config.libraries)
        sources.push_back ({ library.name, library.version, library.repository, library.commit, library.state });

    std::vector<about::StampCells> cells;

    for (size_t i = 0; i < sources.size(); ++i)
    {
        auto c = about::cellsOf (sources[i].version, sources[i].commit, sources[i].state);

        // The first row takes its version, commit and build time from the panel's own config
        // instead of the generic cells.
        if (i == 0)
        {
            c.version = about::plainVersion (cc.version);
            // Has to be known before showUpdate can run from this constructor, because that method
            // chooses the link's wording by it.
            plainRelease = c.version == about::displayVersion (cc.version);

            if (config.dirty)
                c.state = "dirty";

            // The "g" is for display; the commit link strips it again. A commit "1a2b3c4" is shown
            // as "g1a2b3c4" and linked as "1a2b3c4".
            if (config.commit.isNotEmpty())
                c.commit = "g" + config.commit;

            c.time = about::buildTimeText (config.buildTime);
        }

        cells.push_back (c);
    }

    // 6. Column widths in characters for the copied text.
    int nameChars = 0, versionChars = 0, stateChars = 0, commitChars = 0;

    for (size_t i = 0; i < sources.size(); ++i)
    {
        nameChars = std::max (nameChars, sources[i].name.length());
        versionChars = std::max (versionChars, cells[i].version.length());
        stateChars = std::max (stateChars, cells[i].state.length());
        commitChars = std::max (commitChars, cells[i].commit.length());
    }

    // Two blanks separate the columns. A state or commit column that is empty in all rows takes no
    // room, so the copied text has no hole there: a longest state "dirty" gives 7 characters, no
    // state at all gives 0.
    nameChars += 2;
    versionChars += 2;
    stateChars = stateChars > 0 ? stateChars + 2 : 0;
    commitChars = commitChars > 0 ? commitChars + 2 : 0;

    // 7. The rows' labels and links, and the copied lines.
    const auto setUpLabel = [this, &font] (juce::Label& label, const juce::String& text, juce::Colour colour) {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setColour (juce::Label::textColourId, colour);
        label.setBorderSize ({});
        // Lets clicks pass through the label to the panel. Without it a click on a table text
        // would not reach the panel as its own event, and mouseDown would not copy the stamp.
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    };

    const auto setUpLink = [this, &font] (juce::HyperlinkButton& link, const juce::String& text, const juce::String& address) {
        link.setButtonText (text);
        link.setURL (juce::URL (address));
        link.setFont (font, false, juce::Justification::centredLeft);
        link.setColour (juce::HyperlinkButton::textColourId, config.linkInk);
        link.changeWidthToFitText();
        addAndMakeVisible (link);
    };

    juce::StringArray lines;

    for (size_t i = 0; i < sources.size(); ++i)
    {
        // Each row lives on the heap, so its labels and links keep their addresses while the
        // vector grows. The panel holds pointers to them as children.
        auto& row = *stampRows.emplace_back (std::make_unique<StampRow>());
        const auto& s = sources[i];
        const auto& c = cells[i];

        setUpLabel (row.name, s.name, i == 0 ? config.titleInk : kQuiet);

        // A link needs both a repository and a version. Otherwise the plain label takes the cell,
        // and linksVersion stays as it was, which tells resized which of the two to place.
        if (s.repository.isNotEmpty() && c.version.isNotEmpty())
        {
            // The cell's text serves as the tag name unchanged, so a change in how versions are
            // displayed also changes the address.
            setUpLink (row.versionLink, c.version, githubPage (s.repository) + "/releases/tag/" + c.version);
            row.linksVersion = true;
        }
        else
        {
            setUpLabel (row.version, c.version, kQuiet);
        }

        setUpLabel (row.state, c.state, kFaint);

        if (s.repository.isNotEmpty() && c.commit.isNotEmpty())
        {
            // Strips the display prefix. A hexadecimal hash cannot begin with "g", so no real
            // digit is lost.
            const auto hash = c.commit.startsWith ("g") ? c.commit.substring (1) : c.commit;
            setUpLink (row.commitLink, c.commit, githubPage (s.repository) + "/commit/" + hash);
            row.commitLink.setColour (juce::HyperlinkButton::textColourId, kFaint.brighter (0.35f));
            row.linksCommit = true;
        }
        else
        {
            setUpLabel (row.commit, c.commit, kFaint);
        }

        setUpLabel (row.time, c.time, kFaint);

        // Each cell is padded to its column's width, then the end is trimmed, so a row whose last
        // cells are empty carries no trailing blanks into the clipboard.
        lines.add ((s.name.paddedRight (' ', nameChars) + c.version.paddedRight (' ', versionChars)
                    + c.state.paddedRight (' ', stateChars) + c.commit.paddedRight (' ', commitChars) + c.time)
                       .trimEnd());
    }

    // 8. Column measures for the layout.
    {
        // The table on screen is laid out in pixels, apart from the character widths used for the
        // copied text.
        std::array<int, 5> widest {};

        for (size_t i = 0; i < sources.size(); ++i)
        {
            const juce::String texts[] = { sources[i].name, cells[i].version, cells[i].state, cells[i].commit, cells[i].time };

            for (size_t k = 0; k < 5; ++k)
                widest[k] = std::max (widest[k], static_cast<int> (textWidth (font, texts[k])));
        }

        int x = 0;

        for (size_t k = 0; k < 5; ++k)
        {
            // The cast above drops the fraction of a width, which the extra 10 pixels cover.
            // Columns are 14 apart, and an empty one adds neither width nor gap. Widest texts of
            // 60, 40, 0, 70 and 0 give widths 70, 50, 0, 80, 0 and starts 0, 84, 148, 148, 242.
            columnWidth[k] = widest[k] > 0 ? widest[k] + 10 : 0;
            columnX[k] = x;
            x += widest[k] > 0 ? columnWidth[k] + 14 : 0;
        }

        // Takes off the gap after the last used column, 242 - 14 = 228 in that example. The limit
        // at 0 covers a table with no text at all, where x is still 0.
        tableWidth = std::max (0, x - 14);
    }

    if (config.note.isNotEmpty())
    {
        juce::GlyphArrangement glyphs;
        const juce::Font noteFont (13.0f);
        // Wraps the note at the width it will get: the panel is max (512, tableWidth) + 48 wide
        // and resized keeps 14 free on each side, which leaves the + 20 used here. The three
        // numbers must change together.
        glyphs.addJustifiedText (noteFont, config.note, 0.0f, 0.0f,
                                 static_cast<float> (std::max (512, tableWidth) + 20), juce::Justification::topLeft);
        // One extra line of font height leaves slack for the label's own wrapping, and the 18 is
        // the gap above the note that resized trims off again.
        noteHeight = static_cast<int> (std::ceil (noteFont.getHeight() + glyphs.getBoundingBox (0, -1, true).getHeight())) + 18;
    }

    // 9.-12. The lines under the table and the copied text.
    setUpLabel (extraLineLabel, config.extraLine, kQuiet);

    if (config.productPage.isNotEmpty())
    {
        // Only the shown text is shortened, by the query and one closing slash: "page/?a=1" reads
        // "page". The link keeps the full address.
        auto shown = config.productPage.upToFirstOccurrenceOf ("?", false, false);

        if (shown.endsWith ("/"))
            shown = shown.dropLastCharacters (1);

        setUpLink (productPageLink, shown, config.productPage);
    }

    auto platform = format + juce::String::fromUTF8 (" · ") + config.osName + " " + config.architecture;

    if (config.buildKind.isNotEmpty())
        platform << juce::String::fromUTF8 (" · ") << config.buildKind;

    setUpLabel (platformLine, platform, kQuiet);

    // These lines are read back from the components, so they must be set up first. An empty extra
    // line still adds a blank line to the copied text.
    lines.add (extraLineLabel.getText());
    lines.add (platformLine.getText());

    if (config.productPage.isNotEmpty())
        lines.add (productPageLink.getButtonText());

    stampText = lines.joinIntoString ("\n");

    // 13. The title row.
    if (config.productCard)
    {
        // Copied into the lambda, so the mark's painter does not reach back into the panel's
        // config. An unset painter falls back to the default logo.
        auto painter = config.logoPainter;
        brandMark = std::make_unique<chrome::BrandMark> (*config.productCard, [painter] (juce::Graphics& g, juce::Rectangle<float> r, bool) {
            if (painter)
                painter (g, r.getCentreX(), r.getCentreY(), r.getWidth());
            else
                drawDefaultLogo (g, false, r.getCentreX(), r.getCentreY(), r.getWidth());
        });
        brandMark->setLineInks (config.makerInk, config.productInk);
        brandMark->setHoverInks (config.makerInk, config.accent.value_or (brand::orange));
        brandMark->setCompact (false);
        // Goes through the launch member rather than opening the page directly.
        brandMark->openPage = [this] (const juce::URL url) { launch (url); };
        addAndMakeVisible (*brandMark);
    }
    else
    {
        makerLink.setButtonText (config.makerLine);
        // Without a maker site the maker's name leads to the product page.
        makerLink.setURL (juce::URL (config.makerSite.isNotEmpty() ? config.makerSite : config.productPage));
        makerLink.setColour (juce::HyperlinkButton::textColourId, config.linkInk);
        makerLink.setJustificationType (juce::Justification::centredLeft);
        titleHit.url = juce::URL (config.productPage);
        addAndMakeVisible (makerLink);
        addAndMakeVisible (titleHit);
    }

    // 14.-15. The check row and the option row.
    const auto setUpSwitch = [this] (juce::ToggleButton& toggle, const juce::String& text, bool state) {
        toggle.setButtonText (text);
        toggle.setToggleState (state, juce::dontSendNotification);
        toggle.setColour (juce::ToggleButton::textColourId, kQuiet);
        toggle.setColour (juce::ToggleButton::tickColourId, config.linkInk);
        toggle.setColour (juce::ToggleButton::tickDisabledColourId, kQuiet.withAlpha (0.5f));
        addAndMakeVisible (toggle);
    };

    checkButton.setButtonText (i18n::tr ("Check for updates"));
    checkButton.onClick = [this] { runCheck(); };
    addAndMakeVisible (checkButton);

    // The settings file may be absent. The switch then shows off, whereas a file without the key
    // counts as on.
    auto* settings = cc.settings ? cc.settings() : nullptr;
    setUpSwitch (autoCheckSwitch, i18n::tr ("Automatically, once a day"),
                 settings != nullptr && settings->getBoolValue (cc.autoCheckKey, true));
    // Fetches the settings anew on each click instead of keeping the constructor's pointer. With
    // no badge or no file the click changes the switch on screen but stores nothing.
    autoCheckSwitch.onClick = [this] {
        if (badge == nullptr)
            return;

        const auto& c = badge->checker.config();

        if (auto* file = c.settings ? c.settings() : nullptr)
        {
            file->setValue (c.autoCheckKey, autoCheckSwitch.getToggleState());
            // Writes the choice at once, so it does not depend on a later save.
            file->saveIfNeeded();
        }
    };

    if (config.option)
    {
        // Both hooks are optional: without read the switch starts off, and without write a click
        // has no effect beyond the switch itself.
        setUpSwitch (optionSwitch, config.option->title, config.option->read ? config.option->read() : false);
        optionSwitch.setTooltip (config.option->tip);
        optionSwitch.onClick = [this] {
            if (badge != nullptr && config.option->write)
                config.option->write (optionSwitch.getToggleState());
        };
    }

    // 16. The status line and the update link.
    statusLine.setFont (juce::Font (13.0f));
    statusLine.setJustificationType (juce::Justification::centredLeft);
    statusLine.setColour (juce::Label::textColourId, kQuiet);
    addAndMakeVisible (statusLine);
    updateLink.setFont (juce::Font (13.0f).withStyle (juce::Font::underlined), false, juce::Justification::centredLeft);
    updateLink.setButtonText (i18n::tr ("Download"));
    updateLink.setColour (juce::HyperlinkButton::textColourId, config.highlightInk);
    // Added but hidden. It is already a child when the hint loop near the end runs, so it gets its
    // listener before it is first shown.
    addChildComponent (updateLink);

    // 17. The tip row.
    const auto source = config.productCard ? juce::String::fromUTF8 (config.productCard->runTogetherName.data(),
                                                                     static_cast<int> (config.productCard->runTogetherName.size()))
                                           : config.product;
    // Must be set before the tip link and button below, which both open it.
    tipPageUrl = about::tipPageUrl (config.tipAddress, source, format);

    if (hasTipRow())
    {
        if (config.tipQuestion.isNotEmpty())
        {
            // Only the kit's own default question is translated; a question from the config
            // appears as given. The tip link's label follows the same rule.
            tipQuestionLabel.setText (config.tipQuestion == english::kLikeTheApp ? i18n::tr (english::kLikeTheApp)
                                                                                 : config.tipQuestion,
                                      juce::dontSendNotification);
            tipQuestionLabel.setFont (juce::Font (18.0f));
            tipQuestionLabel.setJustificationType (juce::Justification::centredLeft);
            tipQuestionLabel.setColour (juce::Label::textColourId, kQuiet);
            addAndMakeVisible (tipQuestionLabel);
        }

        tipLink.setButtonText (config.tipLabel == english::kLeaveATip ? i18n::tr (english::kLeaveATip) : config.tipLabel);
        tipLink.setURL (tipPageUrl);
        tipLink.setFont (juce::Font (18.0f, juce::Font::bold), false, juce::Justification::centredLeft);
        tipLink.setColour (juce::HyperlinkButton::textColourId, config.highlightInk);
        tipLink.changeWidthToFitText();
        addAndMakeVisible (tipLink);

        tipButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        tipButton.onClick = [this] { tipPageUrl.launchInDefaultBrowser(); };
        addAndMakeVisible (tipButton);
    }

    // 18. The close button, shown by an overlay.
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.setTooltip (i18n::tr ("Close"));
    closeButton.onClick = [this] { if (onClose) onClose(); };
    // Stays hidden here; resized places it in any case and paint draws its cross only once it is
    // visible.
    addChildComponent (closeButton);

    // 19. The free note.
    if (config.note.isNotEmpty())
    {
        noteLabel.setText (config.note, juce::dontSendNotification);
        noteLabel.setFont (juce::Font (13.0f));
        noteLabel.setJustificationType (juce::Justification::topLeft);
        noteLabel.setColour (juce::Label::textColourId, kFaint);
        // Forbids squeezing the glyphs sideways. The height was measured at full width, and a
        // squeezed text would wrap differently from that measurement.
        noteLabel.setMinimumHorizontalScale (1.0f);
        noteLabel.setBorderSize ({});
        addAndMakeVisible (noteLabel);
    }

    // 20. The source note and its privacy tooltip.
    sourceLine.setText (noteWording (config.sourceNote, english::kGithubNote, english::kSiteNote, checker),
                        juce::dontSendNotification);
    sourceLine.setFont (juce::Font (13.0f));
    sourceLine.setColour (juce::Label::textColourId, juce::Colour (0xff60606a));
    // The same privacy text goes on the source line and on the automatic check switch.
    const auto privacy = noteWording (config.privacyNote, english::kGithubPrivacy, english::kSitePrivacy, checker);
    sourceLine.setTooltip (privacy);
    autoCheckSwitch.setTooltip (privacy);
    addAndMakeVisible (sourceLine);

    // 21. A release known from an earlier check.
    if (checker.knowsNewer())
        showUpdate (settings != nullptr ? settings->getValue (cc.latestKey) : juce::String(), juce::URL (releasePage));

    // 22. Size and timer.
    int height = 274 + 18 * static_cast<int> (stampRows.size()) + noteHeight;

    // The 72 here and the 26 for the option are the heights resized cuts for these rows. A change
    // on one side only would make the lower rows overlap or leave a gap.
    if (hasTipRow())
        height += 72;

    if (config.option)
        height += 26;

    // The fixed bands and margins in resized add up to 256, so the 274 in height leaves 18 spare.
    // Three rows without note, tip or option give 274 + 54 = 328. The width leaves 24 on each side
    // of the table. The call runs resized, so all that the layout reads has to be ready here.
    setSize (std::max (512, tableWidth) + 48, height);
    startTimerHz (24);

    // 23. Hover hints instead of the links' own address tooltips.
    for (auto* child : getChildren())
    {
        // Runs after all links have been added, since a link added later would get no listener and
        // so no hint. The panel listens to each link itself, not to its children.
        if (auto* link = dynamic_cast<juce::HyperlinkButton*> (child))
        {
            link->setTooltip ({});
            link->addMouseListener (this, false);
        }
    }

    // The title area is not a HyperlinkButton, so the loop above skips it and it is hooked up by
    // hand, as is the tip button below.
    juce::Component* titleArea = brandMark != nullptr ? static_cast<juce::Component*> (brandMark.get()) : &titleHit;
    titleArea->addMouseListener (this, false);

    if (brandMark == nullptr)
        titleHit.setTooltip ({});

    if (hasTipRow())
    {
        tipButton.setTooltip ({});
        tipButton.addMouseListener (this, false);
    }
}

Panel::~Panel() { stopTimer(); }

void Panel::showPage (Page) {}

// Needed whenever the status line and the update link trade places, because resized gives bounds
// only to the one that is visible.
void Panel::relayOut()
{
    resized();
    repaint();
}

// Shows the update link in place of the status line and remembers version and page, so that a
// later failed check can bring them back. The constructor calls it too, before the panel has a
// size.
void Panel::showUpdate (const juce::String& version, const juce::URL& page)
{
    statusLine.setVisible (false);
    const NamedValue values[] = { { "version", version } };
    // A plain release is told that an update is available; a build whose version is not plain gets
    // the wording for the latest release instead.
    updateLink.setButtonText (fillNamed (i18n::tr (plainRelease ? english::kUpdateAvailable : english::kLatestRelease), values));
    updateVersion = version;
    updatePage = page;
    updateLink.setURL (page);
    updateLink.setTooltip ({});
    updateLink.setVisible (true);
    relayOut();
}

void Panel::runCheck()
{
    // Without its badge the panel has no checker to ask, so the button is switched off and stays
    // off.
    if (badge == nullptr)
    {
        checkButton.setEnabled (false);
        return;
    }

    // Disabled until showResult enables it again, so a second check cannot be started from this
    // button meanwhile.
    checkButton.setEnabled (false);
    statusLine.setColour (juce::Label::textColourId, kQuiet);
    statusLine.setText (i18n::tr (english::kChecking), juce::dontSendNotification);
    updateLink.setVisible (false);
    statusLine.setVisible (true);
    // The waiting state is complete before the check starts, so even an answer that came back at
    // once would not be overwritten by it.
    relayOut();

    // The panel may be deleted before the answer arrives. The safe pointer is then null and the
    // result is dropped.
    badge->checker.check ([safe = juce::Component::SafePointer<Panel> (this)] (UpdateChecker::Result result) {
        if (safe != nullptr)
            safe->showResult (result);
    });
}

// Ends a check in one of three ways: a newer release shows the link, an up to date answer shows
// the green line, and a failure shows the last known release or, if there is none, a grey message.
void Panel::showResult (const UpdateChecker::Result& result)
{
    checkButton.setEnabled (true);

    // What the checker knows may have changed, so the badge is drawn again whatever the result.
    if (badge != nullptr)
        badge->repaint();

    if (result.ok && result.newer)
    {
        // The result's own address wins, and releasePage fills in when it is empty.
        showUpdate (result.latest, juce::URL (result.url.isNotEmpty() ? result.url : releasePage));
        return;
    }

    if (result.ok)
    {
        // Forgets the earlier release, so a failed check later on does not offer it again.
        updateVersion = {};
        statusLine.setColour (juce::Label::textColourId, kUpToDate);
        statusLine.setText (i18n::tr (english::kUpToDate), juce::dontSendNotification);
    }
    else
    {
        // A failure does not disprove a release that was already found, so its link returns
        // instead of the error text. The members are passed by reference, so showUpdate must not
        // clear them before it has read its arguments.
        if (updateVersion.isNotEmpty())
        {
            showUpdate (updateVersion, updatePage);
            return;
        }

        statusLine.setColour (juce::Label::textColourId, kOffline);
        statusLine.setText (i18n::tr (english::kCouldNotCheck), juce::dontSendNotification);
    }

    statusLine.setVisible (true);
    relayOut();
}

// Gives the address for the hint line. It compares component pointers for the areas that are not
// HyperlinkButtons, and anything else, the panel itself included, yields an empty text that clears
// the hint.
juce::String Panel::linkAddressOf (const juce::Component* component) const
{
    if (auto* link = dynamic_cast<const juce::HyperlinkButton*> (component))
        return link->getURL().toString (true);

    if (component == &titleHit)
        return titleHit.url.toString (true);

    if (brandMark != nullptr && component == brandMark.get())
        return brandMark->pageAddress;

    if (component == &tipButton)
        return tipPageUrl.toString (true);

    return {};
}

void Panel::resized()
{
    const int W = getWidth(), H = getHeight();
    // The limits at 0 matter because showUpdate can lead here from the constructor while width and
    // height are still 0.
    juce::Rectangle<int> content (14, 12, std::max (0, W - 28), std::max (0, H - 24));

    // Reserved first, so the hint keeps its place whatever the rows above need. It is moved 6
    // pixels down into the lower margin.
    hintArea = content.removeFromBottom (18).translated (0, 6);
    content.removeFromBottom (6);
    titleRow = content.removeFromTop (72);

    closeBox = getLocalBounds().reduced (8).removeFromTop (26).removeFromRight (26);
    closeButton.setBounds (closeBox);

    if (brandMark == nullptr)
    {
        auto left = titleRow.withWidth (titleRow.getWidth() / 2);
        auto right = titleRow.withTrimmedLeft (titleRow.getWidth() / 2);

        // In a half narrower than 66 the texts start further left, while the logo box keeps its
        // full size and overhangs evenly on both sides.
        const int lw = std::min (66, left.getWidth());
        logoBox = { titleRow.getX() - (66 - lw) / 2, titleRow.getY() + (titleRow.getHeight() - 66) / 2, 66, 66 };
        left.removeFromLeft (lw + 10);
        const int rw = std::min (66, right.getWidth());
        makerBox = { right.getX() - (66 - rw) / 2, titleRow.getY() + (titleRow.getHeight() - 66) / 2, 66, 66 };
        right.removeFromLeft (rw + 10);
        titleX = titleRow.getX() + lw + 10;

        const auto font36 = titleFont (36.0f);
        const float wP = textWidth (font36, config.product), wM = textWidth (font36, config.makerLine);
        // Scales each name from its width at 36 to the room it has, less 10, and takes the smaller
        // height for both. With 190 free on each side and names 240 and 160 wide, that is 36 * 180
        // / 240 = 27 against 40.5, so both are drawn at 27. The inner limits avoid a negative room
        // and a division by zero.
        const float a = 36.0f * static_cast<float> (std::max (left.getWidth(), 11) - 10) / std::max (wP, 1.0f);
        const float b = 36.0f * static_cast<float> (std::max (right.getWidth(), 11) - 10) / std::max (wM, 1.0f);
        titleHeight = juce::jlimit (15.84f, 44.64f, std::min (a, b));

        makerLink.setFont (titleFont (titleHeight), false, juce::Justification::centredLeft);
        const int h = static_cast<int> (titleHeight) + 10;
        makerLink.setBounds (right.getX(), titleRow.getY() + (titleRow.getHeight() - h) / 2, right.getWidth(), h);
        titleHit.setBounds (titleRow.withWidth (titleRow.getWidth() / 2));
    }
    else
    {
        const int inset = brandMark->inset ? static_cast<int> (std::ceil (*brandMark->inset)) : 47;
        int h = 24, w = brandMark->preferredWidth (24);

        // Looks for the tallest mark from 77 down to 25 that leaves the close box free. If none
        // fits, the height of 24 set before stays, even when it is too wide.
        for (int tryHeight = 77; tryHeight >= 25; --tryHeight)
        {
            const int tryWidth = brandMark->preferredWidth (tryHeight);

            if (tryWidth <= titleRow.getWidth() - closeBox.getWidth())
            {
                h = tryHeight;
                w = tryWidth;
                break;
            }
        }

        // Centres the mark, moves it left if it would touch the close box, but not past the row's
        // left edge. The inset is then taken off the position and added to the width. In a row
        // from 14 to 546 with w = 300 and an inset of 47, x is 130 - 47 = 83 and the width 347.
        const int x = std::max (titleRow.getX(), std::min (titleRow.getX() + titleRow.getWidth() / 2 - w / 2,
                                                            titleRow.getRight() - (closeBox.getWidth() + w)))
                      - inset;
        brandMark->setBounds (x, titleRow.getY() + titleRow.getHeight() / 2 - h / 2, w + inset, h);
    }

    content.removeFromTop (8 + 5);
    tableTop = content.getY();

    for (auto& row : stampRows)
    {
        const auto line = content.removeFromTop (18);
        // Picks for each cell whichever component the constructor added. The cast gives both
        // branches of the choice one common type.
        juce::Component* cellsOfRow[] = { &row->name, row->linksVersion ? static_cast<juce::Component*> (&row->versionLink) : &row->version,
                                          &row->state, row->linksCommit ? static_cast<juce::Component*> (&row->commitLink) : &row->commit,
                                          &row->time };

        for (size_t k = 0; k < 5; ++k)
            cellsOfRow[k]->setBounds (24 + columnX[k], line.getY(), std::max (0, columnWidth[k]), line.getHeight());
    }

    content.removeFromTop (5);
    // Reaches 5 pixels above the first row and 5 below the last, so three rows give 3 * 18 + 10 =
    // 64. The same box is the click area for copying.
    tableBox = { 8, tableTop - 5, W - 16, content.getY() - (tableTop - 5) };

    content.removeFromTop (6);
    auto extra = content.removeFromTop (18);

    // The link has a parent only if the constructor found a product page. It takes its room from
    // the right first, and the extra line gets the rest.
    if (productPageLink.getParentComponent() == this)
        productPageLink.setBounds (extra.removeFromRight (std::min (extra.getWidth(),
                                                                    static_cast<int> (textWidth (tableFont(), productPageLink.getButtonText())) + 10)));

    extraLineLabel.setBounds (extra);
    platformLine.setBounds (content.removeFromTop (18));

    content.removeFromTop (8);
    auto checkRow = content.removeFromTop (26);
    checkButton.setBounds (checkRow.removeFromLeft (std::min (220, checkRow.getWidth())));
    checkRow.removeFromLeft (14);
    autoCheckSwitch.setBounds (checkRow);

    if (config.option)
    {
        const auto optionRow = content.removeFromTop (26);
        // Lines the option up under the automatic check switch, so that one has to be placed
        // first.
        optionSwitch.setBounds (optionRow.withLeft (autoCheckSwitch.getX()));
    }

    content.removeFromTop (2);
    sourceLine.setBounds (content.removeFromTop (18));
    // The next band is the slot shared by the update link and the status line. The hidden one
    // keeps its old bounds until it is shown and relayOut runs.
    content.removeFromTop (2);
    (updateLink.isVisible() ? static_cast<juce::Component&> (updateLink) : statusLine).setBounds (content.removeFromTop (20));

    if (noteLabel.isVisible())
    {
        // Cut from the bottom before the tip row, which puts the note below the tip row.
        const auto slice = content.removeFromBottom (std::min (noteHeight, content.getHeight()));
        noteLabel.setBounds (slice.withTrimmedTop (std::min (18, slice.getHeight())));
    }

    if (tipLink.isVisible())
    {
        auto slice = content.removeFromBottom (72);
        // Kept whole before the pieces are cut off, because timerCallback repaints exactly this
        // area for each step of the pulse.
        tipRowArea = slice;

        if (tipQuestionLabel.isVisible())
            tipQuestionLabel.setBounds (slice.removeFromLeft (
                std::min (slice.getWidth(), static_cast<int> (textWidth (juce::Font (18.0f), tipQuestionLabel.getText())) + 16)));

        const int iconW = std::min (102, slice.getWidth());
        const auto icon = slice.removeFromLeft (iconW);
        tipButton.setBounds (icon);
        // A 34 pixel square centred in the button. Without a tip row it is not set here, and paint
        // skips the icon when it is empty.
        tipIconBox = { icon.getX() + (iconW - 34) / 2, icon.getY() + (icon.getHeight() - 34) / 2, 34, 34 };
        slice.removeFromLeft (std::min (16, slice.getWidth()));
        tipLink.setBounds (slice.getX(), slice.getY(),
                           std::min (std::max (0, slice.getWidth()),
                                     static_cast<int> (textWidth (juce::Font (18.0f, juce::Font::bold), tipLink.getButtonText())) + 10),
                           slice.getHeight());
    }
}

void Panel::drawDefaultLogo (juce::Graphics& g, bool hovered, float cx, float cy, float size)
{
    // All measures are given for a logo 40 wide. At a size of 66, s is 1.65 and the outer disc
    // gets a radius of 33.
    const float s = size / 40.0f;
    g.setColour (juce::Colour (0xff0b0b11));
    g.fillEllipse (cx - 20.0f * s, cy - 20.0f * s, 40.0f * s, 40.0f * s);
    g.setColour (hovered ? brand::violet.brighter (0.2f) : brand::violet);
    g.drawEllipse (cx - 18.5f * s, cy - 18.5f * s, 37.0f * s, 37.0f * s, 2.0f * s);
    g.setColour (brand::lilac);
    g.drawEllipse (cx - 12.0f * s, cy - 12.0f * s, 24.0f * s, 24.0f * s, 1.6f * s);

    juce::Path chevrons;
    // Each row holds three points, x and y in turn, for one open chevron on the 40 by 40 grid.
    const float points[4][6] = { { 16, 6, 20, 10, 24, 6 }, { 16, 34, 20, 30, 24, 34 }, { 6, 16, 10, 20, 6, 24 }, { 34, 16, 30, 20, 34, 24 } };

    for (const auto& p : points)
    {
        chevrons.startNewSubPath (p[0], p[1]);
        chevrons.lineTo (p[2], p[3]);
        chevrons.lineTo (p[4], p[5]);
    }

    // The transform moves the grid's centre to (0, 0), scales it and shifts it to (cx, cy). It
    // acts on the points and not on the line's thickness, which is why the thickness is multiplied
    // by s separately.
    g.strokePath (chevrons, juce::PathStrokeType (2.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform::translation (-20.0f, -20.0f).scaled (s).translated (cx, cy));
    g.setColour (brand::orange);
    g.fillEllipse (cx - 3.5f * s, cy - 3.5f * s, 7.0f * s, 7.0f * s);
}

void Panel::paintTitleRow (juce::Graphics& g)
{
    const int cy = titleRow.getY() + titleRow.getHeight() / 2;
    const float cx = static_cast<float> (logoBox.getX()) + static_cast<float> (logoBox.getWidth()) * 0.5f;

    if (config.logoPainter)
        config.logoPainter (g, cx, static_cast<float> (cy), 66.0f);
    else
        drawDefaultLogo (g, false, cx, static_cast<float> (cy), 66.0f);

    const auto font = titleFont (titleHeight);
    g.setFont (font);
    g.setColour (titleHit.isMouseOver() ? config.titleInk.brighter (0.35f) : config.titleInk);
    // The y value is the baseline, so half the difference of ascent and descent centres the text:
    // 28 and 8 put it 10 below cy, and the line spans 18 up and 18 down.
    g.drawSingleLineText (config.product, titleX, cy + juce::roundToInt ((font.getAscent() - font.getDescent()) / 2.0f));

    if (makerBox.getWidth() > 0 && makerBox.getHeight() > 0)
    {
        const float mx = static_cast<float> (makerBox.getX()) + static_cast<float> (makerBox.getWidth()) * 0.5f;

        if (config.makerMarkPainter)
            config.makerMarkPainter (g, mx, static_cast<float> (cy), 66.0f);
        else if (auto* mark = brand::mirrowenMarkIn (juce::Colours::white))
        {
            // The built-in mark is drawn a little smaller than its 66 pixel box, at about 62. It
            // is used only when the config has no painter, and nothing is drawn if it is missing
            // as well.
            const float side = 0.94f * 66.0f;
            mark->drawWithin (g, { mx - side / 2.0f, static_cast<float> (cy) - side / 2.0f, side, side },
                              juce::RectanglePlacement::centred, 1.0f);
        }
    }
}

void Panel::paint (juce::Graphics& g)
{
    if (inOverlay)
    {
        const auto frame = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (config.backgroundInk);
        g.fillRoundedRectangle (frame, 8.0f);
        g.setColour (config.frameInk.withAlpha (0.35f));
        g.drawRoundedRectangle (frame, 8.0f, 1.0f);
    }

    if (brandMark == nullptr)
        paintTitleRow (g);

    if (closeButton.isVisible())
    {
        const auto box = closeBox.toFloat();
        // Leaves 30 percent free on each side: in the 26 pixel box the cross is 26 - 2 * 7.8 =
        // 10.4 wide.
        const float m = 0.3f * box.getWidth();
        const auto cross = box.reduced (m);
        g.setColour (config.titleInk.withAlpha (closeButton.isOver() ? 1.0f : 0.55f));
        g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 1.6f);
        g.drawLine ({ cross.getTopRight(), cross.getBottomLeft() }, 1.6f);
    }

    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (tableBox.toFloat(), 5.0f);

    if (stampRows.size() > 1)
    {
        g.setColour (config.frameInk.withAlpha (0.16f));

        // Starts at 1, as lines go between rows and not above the first. The 18 must equal the row
        // height in resized.
        for (size_t k = 1; k < stampRows.size(); ++k)
        {
            const float y = static_cast<float> (tableTop + 18 * static_cast<int> (k));
            g.drawLine (static_cast<float> (tableBox.getX() + 6), y, static_cast<float> (tableBox.getRight() - 6), y, 1.0f);
        }
    }

    g.setColour (config.frameInk.withAlpha (0.28f));
    g.drawRoundedRectangle (tableBox.toFloat(), 5.0f, 1.0f);

    if (tipIconBox.getWidth() > 0 && tipIconBox.getHeight() > 0)
    {
        const auto box = tipIconBox.toFloat();
        const float h = box.getHeight();
        // Brings the sine into 0 to 1. Hovering adds 0.45, capped at 1, so the icon still pulses
        // under the mouse but at a brighter level.
        const float pulse = std::sin (pulsePhase) * 0.5f + 0.5f;
        const float k = std::min (1.0f, tipButton.isOver() ? pulse + 0.45f : pulse);

        g.setColour (config.highlightInk.withAlpha (0.06f + 0.1f * k));
        // The wider glow reaches 0.55 * 34 = 18.7 pixels beyond the icon, just inside the 19 free
        // above and below it in the 72 pixel row. A larger glow would leave the area the timer
        // repaints.
        g.fillEllipse (box.expanded (0.55f * h));
        g.setColour (config.highlightInk.withAlpha (0.1f + 0.14f * k));
        g.fillEllipse (box.expanded (0.22f * h));

        g.setColour (config.highlightInk.withMultipliedBrightness (0.86f + 0.14f * k));
        const float scale = h / 40.0f;
        const juce::Point<float> origin = box.getCentre();
        fillTurnedEllipse (g, scale, origin, 19.0f, 14.0f, 20.0f, 26.0f, 0.0f);
        fillTurnedEllipse (g, scale, origin, 6.6f, 9.4f, 9.0f, 15.0f, -0.55f);
        fillTurnedEllipse (g, scale, origin, 6.6f, 9.4f, 31.0f, 15.0f, 0.55f);
        fillTurnedEllipse (g, scale, origin, 6.6f, 9.4f, 15.6f, 9.6f, -0.18f);
        fillTurnedEllipse (g, scale, origin, 6.6f, 9.4f, 24.4f, 9.6f, 0.18f);
    }

    if (copiedShown)
    {
        g.setColour (config.highlightInk);
        g.setFont (juce::Font (13.0f));
        g.drawText (i18n::tr (english::kCopied),
                    juce::Rectangle<int> (tableBox.getX() + 10, tableBox.getY() + 4, std::max (0, tableBox.getWidth() - 20),
                                          std::max (0, tableBox.getHeight() - 8)),
                    juce::Justification::bottomRight, false);
    }

    if (hoverHint.isNotEmpty())
    {
        g.setColour (config.titleInk.withAlpha (0.62f));
        g.setFont (tableFont());
        g.drawText (hoverHint, hintArea, juce::Justification::centredLeft, true);
    }
}

void Panel::mouseEnter (const juce::MouseEvent& event)
{
    // Events come from the panel and from the children it listens to, and eventComponent tells
    // which. The hint area is repainted only when the text changes.
    hoveredChild = event.eventComponent;
    const auto hint = linkAddressOf (hoveredChild);

    if (hint != hoverHint)
    {
        hoverHint = hint;
        repaint (hintArea);
    }
}

void Panel::mouseExit (const juce::MouseEvent& event)
{
    // An exit that belongs to a component other than the one entered last must not wipe the newer
    // hint.
    if (event.eventComponent != hoveredChild)
        return;

    hoverHint = {};
    hoveredChild = nullptr;
    repaint (hintArea);
}

void Panel::copyStamp()
{
    juce::SystemClipboard::copyTextToClipboard (stampText);
    copiedShown = true;
    // At 24 ticks a second the notice stays for about 1.1 seconds. Copying again restarts the
    // count.
    copiedTicks = 27;
    repaint();
}

void Panel::mouseDown (const juce::MouseEvent& event)
{
    // Presses on the links arrive here as well, since the panel listens to them. This test keeps a
    // click on a link in the table from also copying the stamp.
    if (event.eventComponent != this)
        return;

    if (! tableBox.contains (event.getPosition()))
        return;

    if (! (event.mods.isPopupMenu() || event.mods.isCtrlDown() || event.mods.isRightButtonDown()))
    {
        copyStamp();
        return;
    }

    juce::PopupMenu menu;
    menu.addItem (1, i18n::tr (english::kCopyBuildStamp));
    // The menu returns at once and answers later, when the panel may be gone, hence the safe
    // pointer. The result is 0 if the menu is dismissed.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safe = juce::Component::SafePointer<Panel> (this)] (int result) {
        if (result == 1 && safe != nullptr)
            safe->copyStamp();
    });
}

void Panel::timerCallback()
{
    // The first test stops the count at 0, so the notice is removed and repainted once rather than
    // on each tick.
    if (copiedTicks > 0 && --copiedTicks == 0)
    {
        copiedShown = false;
        repaint();
    }

    pulsePhase += 0.14f;

    // Takes off one full turn instead of resetting to 0, so the sine runs on without a jump. A
    // turn takes about 45 ticks, a little under 2 seconds.
    if (pulsePhase > 6.2831855f)
        pulsePhase -= 6.2831855f;

    if (tipLink.isVisible())
    {
        // The same brightness formula as the icon's in paint, so link and icon brighten in step
        // while the icon is not hovered.
        tipLink.setColour (juce::HyperlinkButton::textColourId,
                           config.highlightInk.withMultipliedBrightness (0.86f + 0.14f * (std::sin (pulsePhase) * 0.5f + 0.5f)));
        repaint (tipRowArea);
    }
}

} // namespace korvane::appkit
