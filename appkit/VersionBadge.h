#pragma once

#include "appkit/ProductCard.h"
#include "appkit/UpdateChecker.h"
#include "appkit/chrome/BrandMark.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::appkit
{

/** Owns the about panel and decides where it is shown: as an overlay that dims a window (closed
    by Escape or a click beside the panel) or in a call-out box beside the badge. The badge itself
    is a small label with the running version, the format word and a dot when a newer release is
    known. */
class VersionBadge : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** Draws a logo centred on (cx, cy) in a square of side size. */
    using CentredPainter = std::function<void (juce::Graphics&, float cx, float cy, float size)>;

    /** One component row of the build-stamp table. */
    struct Library
    {
        juce::String name;
        /** A describe-style version text, such as "v1.2.0-3-g1a2b3c4-dirty (local)". */
        juce::String version;
        /** The GitHub repository (owner/name) the row links to; empty for no links. */
        juce::String repository;
        /** Replaces the commit the version text yields, when not empty. */
        juce::String commit;
        /** Replaces the state the version text yields, when not empty. */
        juce::String state;
    };

    /** One extra switch row. */
    struct OptionRow
    {
        juce::String title;
        juce::String tip;
        std::function<bool()> read;
        std::function<void (bool)> write;
    };

    /** Everything the about panel shows. */
    struct Config
    {
        juce::String product;
        juce::String makerLine { "by Mirrowen" };
        juce::String productPage;
        juce::String makerSite { "https://mirrowen.com" };
        /** The build's commit, a short hash without "g". */
        juce::String commit;
        /** The build's time in UTC as the digits YYYYMMDDhhmmss. */
        juce::int64 buildTime = 0;
        bool dirty = false;
        juce::String osName;
        juce::String architecture;
        juce::String buildKind;
        juce::String extraLine;
        std::vector<Library> libraries;
        juce::String coreName { "core " };
        juce::String coreVersion;
        juce::String coreRepository;
        CentredPainter logoPainter;
        CentredPainter makerMarkPainter;
        std::optional<ProductCard> productCard;
        juce::Colour makerInk { 0xffac93ff };
        juce::Colour productInk { 0xffffffff };
        std::optional<juce::Colour> accent;
        juce::Colour frameInk { 0xff7c4dff };
        juce::Colour linkInk { 0xff9778ff };
        juce::Colour highlightInk { 0xffff8822 };
        juce::Colour titleInk { 0xffd8d8d8 };
        juce::Colour backgroundInk { 0xff111119 };
        juce::String sourceNote { "Asks GitHub for the latest release. Nothing is sent to us." };
        juce::String privacyNote;
        juce::String note;
        juce::String tipQuestion { "Like the app?" };
        juce::String tipLabel { "Leave a tip" };
        juce::String tipAddress { "https://mirrowen.com/tip" };
        std::optional<OptionRow> option;

        Config();
    };

    /** Which page of the panel to show; 0 is the version and update page. */
    using Page = int;

    class Panel;
    class AboutOverlay;

    /** A badge for the checker's version; the checker must outlive the badge. */
    VersionBadge (UpdateChecker& checker, Config config, juce::String format);
    ~VersionBadge() override;

    /** Shows the panel as an overlay over the host (the top-level component when null); a badge
        that would be its own host shows the call-out box instead. */
    void showAbout (juce::Component* host, Page page);

    /** Shows the panel in a call-out box beside the badge. */
    void showPopup (Page page);

    /** A fresh panel of this badge. */
    std::unique_ptr<Panel> makePanel();

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

    UpdateChecker& checker;
    Config config;
    juce::String format;
    juce::Typeface::Ptr typeface;
    std::unique_ptr<AboutOverlay> overlay;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionBadge)
};

/** The about page: the title row, the build-stamp table, the update row, links and switches. */
class VersionBadge::Panel : public juce::Component, public juce::Timer
{
public:
    /** The transparent title area that opens the product page. */
    class TitleHit : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        TitleHit();
        ~TitleHit() override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent& event) override;

        juce::URL url;
    };

    /** A button that paints nothing; the panel paints what it shows. */
    class BareButton : public juce::Button
    {
    public:
        BareButton();
        void paintButton (juce::Graphics&, bool, bool) override {}
    };

    /** One table row: five labels and two links, of which the row uses one of each pair. */
    struct StampRow
    {
        juce::Label name, version, state, commit, time;
        juce::HyperlinkButton versionLink, commitLink;
        bool linksVersion = false, linksCommit = false;
    };

    Panel (VersionBadge& badge, Config config, juce::String format, juce::ReferenceCountedObjectPtr<juce::Typeface> typeface);
    ~Panel() override;

    /** Switches to a page; the panel has only the version and update page. */
    void showPage (Page page);

    /** Shows the update link for a known newer release. */
    void showUpdate (const juce::String& version, const juce::URL& page);

    /** What the check button does: runs a check through the badge's checker. */
    void runCheck();

    /** Shows a check's result in the update row. */
    void showResult (const UpdateChecker::Result& result);

    /** The address a control opens, with its parameters, or empty. */
    juce::String linkAddressOf (const juce::Component* component) const;

    /** The width of a text's glyphs on one line, white space included. */
    static float textWidth (const juce::Font& font, const juce::String& text);

    /** The default product logo: rings, four chevrons and a centre dot. */
    static void drawDefaultLogo (juce::Graphics& g, bool hovered, float cx, float cy, float size);

    /** The title font: the panel's typeface, else the wordmark, at a height. */
    juce::Font titleFont (float height) const;

    /** Paints the title row of a panel without a brand mark. */
    void paintTitleRow (juce::Graphics& g);

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    juce::Component::SafePointer<VersionBadge> badge;
    Config config;
    juce::String format;
    juce::ReferenceCountedObjectPtr<juce::Typeface> typeface;
    juce::String releasePage;
    std::vector<std::unique_ptr<StampRow>> stampRows;
    juce::String stampText;
    bool plainRelease = false;

    std::unique_ptr<chrome::BrandMark> brandMark;
    juce::HyperlinkButton makerLink;
    TitleHit titleHit;
    juce::Label extraLineLabel, platformLine, sourceLine, statusLine, tipQuestionLabel, noteLabel;
    juce::HyperlinkButton productPageLink, updateLink, tipLink;
    juce::ToggleButton autoCheckSwitch, optionSwitch;
    juce::TextButton checkButton;
    BareButton tipButton, closeButton;
    juce::URL tipPageUrl;
    juce::String updateVersion;
    juce::URL updatePage;

    /** Opens an address for the brand mark; the browser by default. */
    std::function<bool (const juce::URL)> launch;
    /** Called by the close button; set when the panel is shown in an overlay. */
    std::function<void()> onClose;

    bool inOverlay = false;
    bool copiedShown = false;
    int copiedTicks = 0;
    float pulsePhase = 0.0f;
    juce::String hoverHint;
    juce::Component* hoveredChild = nullptr;

    juce::Rectangle<int> titleRow, logoBox, makerBox, tableBox, closeBox, hintArea, tipRowArea, tipIconBox;
    int titleX = 0;
    float titleHeight = 34.0f;
    std::array<int, 5> columnX {}, columnWidth {};
    int tableWidth = 0;
    int tableTop = 0;
    int noteHeight = 0;

private:
    void copyStamp();
    void relayOut();
    juce::Font tableFont() const;
    bool hasTipRow() const { return config.tipAddress.isNotEmpty(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};

/** The modal layer that shows a panel inside a window: dims the host, keeps the panel centred,
    closes on Escape or a click beside the panel. */
class VersionBadge::AboutOverlay : public juce::Component, private juce::ComponentListener
{
public:
    AboutOverlay (std::unique_ptr<Panel> panel, juce::Component& host);
    ~AboutOverlay() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::unique_ptr<Panel> panel;
    juce::Component& host;
    std::function<void()> onClose;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};

} // namespace korvane::appkit
