#pragma once

#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/MenuLook.h"
#include "appkit/chrome/ProductHeader.h"
#include "meter/app/AppFace.h"
#include "meter/app/ReportItem.h"
#include "meter/app/TrackScreen.h"
#include "meter/i18n/Phrasebook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orvello::meter
{

/**
    The shell's menus and its one command target: File, View and Help, fifteen commands with
    fixed ids, their shortcuts, names and states, the Recent submenu the screen fills and the
    Report submenu. What a command does is a hook the controller sets. Message thread only.
*/
class AppMenu : public juce::MenuBarModel, public juce::ApplicationCommandTarget, public i18n::Phrasebook::Listener
{
public:
    /** Which commands exist, and the texts they name. */
    struct Shape
    {
        /** The application's display name (for About). */
        juce::String name;
        /** The screen keeps projects: Recent, All projects and the project commands exist. */
        bool keepsProjects = false;
        /** The menus live in the operating system's menu bar. */
        bool systemMenu = true;
        /** The screen has a key list: Keyboard shortcuts exists. */
        bool hasKeys = false;
        /** The product's name (for the product-page item). */
        juce::String product;
        juce::String productPage;
        /** The maker's page of products; empty when the face does not offer it. */
        juce::String otherProducts;
    };

    enum class Command : int
    {
        open = 0x7101,
        allProjects = 0x7102,
        copyReport = 0x7103,
        saveToml = 0x7104,
        saveJson = 0x7105,
        savePicture = 0x7106,
        close = 0x7107,
        quit = 0x7108,
        fullScreen = 0x7109,
        about = 0x710a,
        clearProject = 0x710b,
        deleteProject = 0x710c,
        productPage = 0x710d,
        otherProducts = 0x710e,
        keys = 0x710f,
    };

    /** The id of the disabled item that stands for an empty Recent list. */
    static constexpr int kNoRecentId = 11;
    /** At most this many Recent items. */
    static constexpr int kRecentCount = 10;

    std::function<bool()> canReport, canClose, isFullScreen, hasProject;
    std::function<std::vector<TrackScreen::RecentFile>()> recentFiles;
    std::function<void()> onOpen, onAllProjects, onClose, onClearProject, onDeleteProject, onQuit, onAbout,
        onFullScreen, onProductPage, onOtherProducts, onKeys;
    std::function<void (juce::File const&)> onRecent;
    std::function<void (ReportItem)> onReport;

    /** A shape with this name, asking the screen whether it keeps projects and has keys, in the
        system's menu bar, without product texts. */
    static Shape shapeOf (juce::String const& name, TrackScreen const& screen);
    /** The face's shape: its name, product and page, the maker's products page when the face
        offers it. The menus live in the window on this system and in web mode. */
    static Shape shapeOf (AppFace const& face, TrackScreen const& screen);
    /** The address of the maker's page of products for a product page: the page without its
        trailing slashes and its last path segment ("https://host/a/b" gives "https://host/a"). */
    static juce::String productsPageOf (juce::String const& page);

    /** Registers the shape's commands, becomes the first command target and listens to the
        phrase book. */
    explicit AppMenu (Shape shape);
    ~AppMenu() override;

    /** The command's key press, or none. */
    std::optional<juce::KeyPress> shortcut (Command command) const;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override;
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform (InvocationInfo const& invocation) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, juce::String const& name) override;
    void menuItemSelected (int itemId, int topMenuIndex) override;

    juce::PopupMenu fileMenu();
    juce::PopupMenu viewMenu();
    juce::PopupMenu helpMenu();
    juce::PopupMenu recentMenu();
    juce::PopupMenu reportMenu();
    /** The extra items of a system application menu: About alone. */
    juce::PopupMenu appMenuItems();

    /** The key and the name of each of Open, All projects, Close, Quit and Full screen that has a
        shortcut in this shape. */
    std::vector<std::pair<juce::String, juce::String>> keyRows();

    void languageChanged() override;

    /** Whether the command is registered in this shape. */
    bool exists (Command command) const;

    const juce::String name;
    const bool keepsProjects;
    const bool systemMenu;
    const bool hasKeys;
    const juce::String product;
    const juce::String productPage;
    const juce::String otherProducts;

    juce::ApplicationCommandManager commands;
    /** The look of the menus built here; not owned, null for the default. */
    juce::LookAndFeel* popupLook = nullptr;
    /** The files of the Recent items, in item order. */
    std::vector<juce::File> recent;

private:
    juce::String nameOf (Command command) const;
    bool enabled (Command command) const;
    juce::PopupMenu styled (juce::PopupMenu menu) const;

    JUCE_DECLARE_NON_COPYABLE (AppMenu)
};

/** The menus drawn in a strip at the top of the window, in the header's colours, where there is
    no system menu bar. */
class WindowMenuBar : public juce::MenuBarComponent
{
public:
    /** The strip's look: the window's ground, an edge line, items lit in the header's accent. */
    class Look : public juce::LookAndFeel_V4
    {
    public:
        Look (korvane::appkit::chrome::ChromeTheme const& theme, korvane::appkit::chrome::MenuLook& menuLook);

        juce::Font font() const;

        void drawMenuBarBackground (juce::Graphics& g, int width, int height, bool isMouseOverBar,
                                    juce::MenuBarComponent& bar) override;
        int getMenuBarItemWidth (juce::MenuBarComponent& bar, int itemIndex, juce::String const& itemText) override;
        juce::Font getMenuBarFont (juce::MenuBarComponent& bar, int itemIndex, juce::String const& itemText) override;
        void drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, juce::String const& itemText,
                              bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                              juce::MenuBarComponent& bar) override;

        korvane::appkit::chrome::ChromeTheme const& theme;
        korvane::appkit::chrome::MenuLook& menuLook;
    };

    /** A bar over the menu whose popups take the header's menu look; both must outlive it. */
    WindowMenuBar (AppMenu& menu, korvane::appkit::chrome::ProductHeader& header);
    ~WindowMenuBar() override;

    Look look;
};

} // namespace orvello::meter
