/*
 * Offers the application's commands as File, View and Help menus and passes a chosen one on to a
 * hook. A Shape, drawn from the face and its screen, fixes which commands exist; the JUCE command
 * manager then asks this class for names, keys and states, and sends clicks to perform(). Recent
 * files bypass the commands and come back as item ids through menuItemSelected(). Texts are looked
 * up whenever a menu is built, so a language change needs only a rebuild. WindowMenuBar draws the
 * same model inside the window with the header's colours and popup look.
 */
#include "meter/view/AppMenu.h"

#include "measure/picture/Theme.h"

#include <cmath>

namespace orvello::meter
{
namespace
{

using Command = AppMenu::Command;

juce::String said (char const* key)
{
    return i18n::Phrasebook::shared().text (key);
}

// An unset query counts as no, so the items that depend on it stay grey until the hook is given.
bool asked (std::function<bool()> const& query)
{
    return query ? query() : false;
}

void call (std::function<void()> const& hook)
{
    if (hook)
        hook();
}

/** Whether this system has a menu bar of its own that the application's menus go into. */
constexpr bool kSystemMenuBar =
#if JUCE_MAC
    true;
#else
    false;
#endif

constexpr juce::CommandID idOf (Command command)
{
    return static_cast<juce::CommandID> (command);
}

// Has to list every command: one left out gets no name or key from getCommandInfo(), and perform()
// refuses it.
constexpr Command kAll[] = { Command::open,         Command::allProjects, Command::copyReport, Command::saveToml,
                             Command::saveJson,     Command::savePicture, Command::close,      Command::quit,
                             Command::fullScreen,   Command::about,       Command::clearProject,
                             Command::deleteProject, Command::productPage, Command::otherProducts, Command::keys };

// Searches the list instead of casting, so an id that is no command of this menu gives nullopt and
// not an invalid enum value.
std::optional<Command> commandOf (juce::CommandID id)
{
    for (const auto command : kAll)
        if (idOf (command) == id)
            return command;
    return std::nullopt;
}

} // namespace

// Leaves the product and both page addresses empty, which disables the product page item and keeps
// the other-products item out of the Help menu.
AppMenu::Shape AppMenu::shapeOf (juce::String const& name, TrackScreen const& screen)
{
    Shape shape;
    shape.name = name;
    shape.keepsProjects = screen.keepsProjects();
    shape.systemMenu = true;
    shape.hasKeys = screen.hasKeys();
    return shape;
}

AppMenu::Shape AppMenu::shapeOf (AppFace const& face, TrackScreen const& screen)
{
    auto shape = shapeOf (juce::String::fromUTF8 (face.nameOf().c_str()), screen);
    const auto text = [] (std::string_view t) { return juce::String::fromUTF8 (t.data(), static_cast<int> (t.size())); };
    shape.product = text (face.card.productName);
    shape.productPage = text (face.card.productPage);
    // An empty text here, whether from the face or from a missing product page, is what later
    // hides the item.
    shape.otherProducts = face.offersOtherProducts ? productsPageOf (shape.productPage) : juce::String();
    // Without a menu bar of the system's own, the menus are drawn in the window.
    if (face.web || ! kSystemMenuBar)
        shape.systemMenu = false;
    return shape;
}

// Goes one level up from the product's page: "host/shop/tool/" first loses its end slash and then
// its last part, leaving "host/shop".
juce::String AppMenu::productsPageOf (juce::String const& page)
{
    auto address = page;
    while (address.endsWithChar ('/'))
        address = address.dropLastCharacters (1);

    const int lastSlash = address.lastIndexOfChar ('/');
    const int scheme = address.indexOf ("://");

    // The slashes of "://" must not be taken for a path. After "https" the scheme mark is at 5 and
    // its second slash at 7, so only a slash beyond 7 is cut at; a bare host comes back
    // unshortened.
    if (lastSlash >= 0 && (scheme < 0 || lastSlash > scheme + 2))
        return address.substring (0, lastSlash);
    return address.trim();
}

AppMenu::AppMenu (Shape shape)
    : name (shape.name),
      keepsProjects (shape.keepsProjects),
      systemMenu (shape.systemMenu),
      hasKeys (shape.hasKeys),
      product (shape.product),
      productPage (shape.productPage),
      otherProducts (shape.otherProducts)
{
    // Registering calls getAllCommands() and getCommandInfo() at once, so the members they read
    // have to be initialised by now. The query hooks are still unset and answer no; the states are
    // asked again when a menu is built.
    commands.registerAllCommandsForTarget (this);
    // Makes this object the target that the command manager asks and invokes, wherever the
    // keyboard focus is.
    commands.setFirstCommandTarget (this);
    i18n::Phrasebook::shared().listeners.add (this);
}

AppMenu::~AppMenu()
{
    // The phrasebook is shared and lives on, so it must not keep a pointer to this menu.
    i18n::Phrasebook::shared().listeners.remove (this);
    commands.setFirstCommandTarget (nullptr);
}

// Decides whether a command is part of this program at all, while enabled() decides whether it can
// be used now. getAllCommands() repeats these conditions and has to be changed together with them.
bool AppMenu::exists (Command command) const
{
    switch (command)
    {
        case Command::allProjects:
        case Command::clearProject:
        case Command::deleteProject:
            return keepsProjects;
        case Command::quit:
            // The system's own application menu already brings a Quit item.
            return ! systemMenu;
        case Command::keys:
            return hasKeys;
        default:
            return true;
    }
}

std::optional<juce::KeyPress> AppMenu::shortcut (Command command) const
{
    // Absent commands claim no key: without projects, the shifted O combination stays free.
    if (! exists (command))
        return std::nullopt;

    // JUCE maps this to Cmd on macOS and to Ctrl on other systems.
    const auto cmd = juce::ModifierKeys::commandModifier;
    switch (command)
    {
        case Command::open:
            return juce::KeyPress ('o', cmd, 0);
        case Command::allProjects:
            return juce::KeyPress ('o', cmd | juce::ModifierKeys::shiftModifier, 0);
        case Command::close:
            return juce::KeyPress ('w', cmd, 0);
        case Command::quit:
            return juce::KeyPress ('q', cmd, 0);
        case Command::fullScreen:
            // Where Cmd and Ctrl are the same key, this combination would shrink to Ctrl+F, so
            // menus drawn in the window use F11.
            if (systemMenu)
                return juce::KeyPress ('f', cmd | juce::ModifierKeys::ctrlModifier, 0);
            return juce::KeyPress (juce::KeyPress::F11Key);
        default:
            return std::nullopt;
    }
}

juce::String AppMenu::nameOf (Command command) const
{
    auto& book = i18n::Phrasebook::shared();
    // Has no default on purpose worth keeping: the compiler can then warn when a new command lacks
    // a name. The empty text at the end serves only a value outside the enum.
    switch (command)
    {
        case Command::open: return said ("menuOpen");
        case Command::allProjects: return said ("menuAllProjects");
        case Command::copyReport: return said ("copyReportAsText");
        case Command::saveToml: return said ("saveReportAsTomlItem");
        case Command::saveJson: return said ("saveReportAsJsonItem");
        case Command::savePicture: return said ("savePictureItem");
        case Command::close: return said (keepsProjects ? "menuCloseProject" : "menuClose");
        case Command::quit: return said ("menuQuit");
        case Command::fullScreen: return said ("fullScreenTip");
        case Command::about: return book.textWith ("menuAbout", name);
        case Command::clearProject: return said ("menuClearProject");
        case Command::deleteProject: return said ("menuDeleteProject");
        case Command::productPage: return book.textWith ("menuProductPage", product);
        case Command::otherProducts: return said ("menuOtherProducts");
        case Command::keys: return said ("menuKeys");
    }
    return {};
}

// Commands not named here are always usable. The report items share one query, as do the two that
// clear or delete a project.
bool AppMenu::enabled (Command command) const
{
    switch (command)
    {
        case Command::copyReport:
        case Command::saveToml:
        case Command::saveJson:
        case Command::savePicture:
            return asked (canReport);
        case Command::close:
            return asked (canClose);
        case Command::clearProject:
        case Command::deleteProject:
            return asked (hasProject);
        case Command::productPage:
            return productPage.isNotEmpty();
        case Command::otherProducts:
            return otherProducts.isNotEmpty();
        default:
            return true;
    }
}

void AppMenu::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    for (const auto command : { Command::open, Command::copyReport, Command::saveToml, Command::saveJson,
                                Command::savePicture, Command::close, Command::fullScreen, Command::about })
        ids.add (idOf (command));
    if (keepsProjects)
        for (const auto command : { Command::allProjects, Command::clearProject, Command::deleteProject })
            ids.add (idOf (command));
    // Registered even when its address is empty, and then shown grey by enabled().
    ids.add (idOf (Command::productPage));
    // Also registered without an address; helpMenu() then leaves the item out.
    ids.add (idOf (Command::otherProducts));
    if (hasKeys)
        ids.add (idOf (Command::keys));
    if (! systemMenu)
        ids.add (idOf (Command::quit));
}

void AppMenu::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    const auto command = commandOf (id);
    // For an unknown or absent command the info stays as the caller passed it in.
    if (! command.has_value() || ! exists (*command))
        return;

    const auto text = nameOf (*command);
    info.setInfo (text, text, "File", 0);
    if (const auto key = shortcut (*command))
        info.addDefaultKeypress (key->getKeyCode(), key->getModifiers());
    info.setActive (enabled (*command));
    // Full screen is the one command that carries a tick, which follows the window's state at the
    // time of asking.
    info.setTicked (*command == Command::fullScreen && asked (isFullScreen));
}

bool AppMenu::perform (InvocationInfo const& invocation)
{
    const auto command = commandOf (invocation.commandID);
    if (! command.has_value())
        return false;

    // Four commands share the one onReport hook and differ only in the item passed to it.
    const auto report = [this] (ReportItem item) {
        if (onReport)
            onReport (item);
    };

    switch (*command)
    {
        case Command::open: call (onOpen); break;
        case Command::allProjects: call (onAllProjects); break;
        case Command::copyReport: report (ReportItem::copyText); break;
        case Command::saveToml: report (ReportItem::toml); break;
        case Command::saveJson: report (ReportItem::json); break;
        case Command::savePicture: report (ReportItem::picture); break;
        case Command::close: call (onClose); break;
        case Command::quit: call (onQuit); break;
        case Command::fullScreen: call (onFullScreen); break;
        case Command::about: call (onAbout); break;
        case Command::clearProject: call (onClearProject); break;
        case Command::deleteProject: call (onDeleteProject); break;
        case Command::productPage: call (onProductPage); break;
        case Command::otherProducts: call (onOtherProducts); break;
        case Command::keys: call (onKeys); break;
    }
    // A command counts as handled even when its hook is unset, so the command manager does not
    // offer it to another target.
    return true;
}

juce::StringArray AppMenu::getMenuBarNames()
{
    // The order is tied to the indices in getMenuForIndex(): 0 is File, 1 is View, 2 is Help.
    return { said ("menuFile"), said ("menuView"), said ("menuHelp") };
}

juce::PopupMenu AppMenu::styled (juce::PopupMenu menu) const
{
    // The look is borrowed and set by WindowMenuBar; while it is null, the menu keeps the default
    // look. Submenus are styled one by one, as each builder returns through here.
    if (popupLook != nullptr)
        menu.setLookAndFeel (popupLook);
    return menu;
}

juce::PopupMenu AppMenu::getMenuForIndex (int index, juce::String const&)
{
    switch (index)
    {
        case 0: return fileMenu();
        case 1: return viewMenu();
        case 2: return helpMenu();
        default: return styled ({});
    }
}

void AppMenu::menuItemSelected (int itemId, int)
{
    // Item ids start at 1 because JUCE uses 0 for a dismissed menu, so id 3 means recent[2]. Ids
    // beyond the list are ignored, and so is a click without a hook.
    if (itemId >= 1 && itemId <= static_cast<int> (recent.size()) && onRecent)
        onRecent (recent[static_cast<size_t> (itemId - 1)]);
}

juce::PopupMenu AppMenu::fileMenu()
{
    juce::PopupMenu menu;
    menu.addCommandItem (&commands, idOf (Command::open));
    // The project items below appear under the same condition as in getAllCommands(), because
    // addCommandItem() needs a registered command.
    if (keepsProjects)
    {
        menu.addSubMenu (said ("menuRecent"), recentMenu(), true);
        menu.addCommandItem (&commands, idOf (Command::allProjects));
    }
    menu.addSeparator();
    // Greys the whole submenu by the same query that enabled() applies to its items.
    menu.addSubMenu (said ("menuReport"), reportMenu(), asked (canReport));
    menu.addSeparator();
    menu.addCommandItem (&commands, idOf (Command::close));
    if (keepsProjects)
    {
        menu.addSeparator();
        menu.addCommandItem (&commands, idOf (Command::clearProject));
        menu.addCommandItem (&commands, idOf (Command::deleteProject));
    }
    if (! systemMenu)
    {
        menu.addSeparator();
        menu.addCommandItem (&commands, idOf (Command::quit));
    }
    return styled (std::move (menu));
}

juce::PopupMenu AppMenu::reportMenu()
{
    juce::PopupMenu menu;
    menu.addCommandItem (&commands, idOf (Command::copyReport));
    menu.addSeparator();
    menu.addCommandItem (&commands, idOf (Command::saveToml));
    menu.addCommandItem (&commands, idOf (Command::saveJson));
    menu.addCommandItem (&commands, idOf (Command::savePicture));
    return styled (std::move (menu));
}

juce::PopupMenu AppMenu::viewMenu()
{
    juce::PopupMenu menu;
    menu.addCommandItem (&commands, idOf (Command::fullScreen));
    return styled (std::move (menu));
}

juce::PopupMenu AppMenu::helpMenu()
{
    juce::PopupMenu menu;
    menu.addCommandItem (&commands, idOf (Command::productPage));
    // Each optional item brings its own separator, so a missing one leaves no double line.
    if (otherProducts.isNotEmpty())
    {
        menu.addSeparator();
        menu.addCommandItem (&commands, idOf (Command::otherProducts));
    }
    if (hasKeys)
    {
        menu.addSeparator();
        menu.addCommandItem (&commands, idOf (Command::keys));
    }
    // With a system menu, About is left to appMenuItems().
    if (! systemMenu)
    {
        menu.addSeparator();
        menu.addCommandItem (&commands, idOf (Command::about));
    }
    return styled (std::move (menu));
}

juce::PopupMenu AppMenu::recentMenu()
{
    // Rebuilt together with the menu, so the ids on show match this list until the next build.
    recent.clear();
    auto entries = recentFiles ? recentFiles() : std::vector<TrackScreen::RecentFile>();
    // Keeps the first kRecentCount entries in the order given by the hook.
    if (entries.size() > static_cast<size_t> (kRecentCount))
        entries.resize (static_cast<size_t> (kRecentCount));

    juce::PopupMenu menu;
    for (const auto& entry : entries)
    {
        recent.push_back (entry.file);
        // The id is the list's size after the push, so three files get 1, 2 and 3. The last
        // argument ticks a file that is open.
        menu.addItem (static_cast<int> (recent.size()), entry.name, true, entry.open);
    }
    // A disabled line stands in for the empty list, so the submenu still opens on something
    // readable.
    if (entries.empty())
        menu.addItem (kNoRecentId, said ("menuNoRecent"), false, false);
    return styled (std::move (menu));
}

juce::PopupMenu AppMenu::appMenuItems()
{
    juce::PopupMenu menu;
    menu.addCommandItem (&commands, idOf (Command::about));
    return styled (std::move (menu));
}

std::vector<std::pair<juce::String, juce::String>> AppMenu::keyRows()
{
    std::vector<std::pair<juce::String, juce::String>> rows;
    // A command given a key in shortcut() must be added here too, or its key is missing from the
    // rows. With a system menu and no projects, three rows remain: open, close and full screen.
    for (const auto command : { Command::open, Command::allProjects, Command::close, Command::quit, Command::fullScreen })
    {
        const auto key = shortcut (command);
        if (! key.has_value())
            continue;
        juce::ApplicationCommandInfo info (idOf (command));
        // Takes the name the menu shows, so the rows and the menu cannot disagree. A command with
        // a shortcut always exists, so the info is filled in.
        getCommandInfo (idOf (command), info);
        rows.emplace_back (key->getTextDescriptionWithIcons(), info.shortName);
    }
    return rows;
}

void AppMenu::languageChanged()
{
    // Makes the menu bar fetch its names and menus anew, which looks up every text in the new
    // language.
    menuItemsChanged();
}

// Holds references to the header's theme and popup look, so the header must outlive the bar.
WindowMenuBar::Look::Look (korvane::appkit::chrome::ChromeTheme const& chromeTheme,
                           korvane::appkit::chrome::MenuLook& popupLook)
    : theme (chromeTheme), menuLook (popupLook)
{
}

juce::Font WindowMenuBar::Look::font() const
{
    // Asked for afresh on each use, so bar and popups share one typeface even if it is replaced
    // later.
    return menuLook.fontOf (13.0f);
}

void WindowMenuBar::Look::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool,
                                                 juce::MenuBarComponent&)
{
    g.fillAll (theme::kGround);
    g.setColour (theme.edge);
    // The bottom pixel row is the edge line; items centre their text in the height above it.
    g.fillRect (0, height - 1, width, 1);
}

int WindowMenuBar::Look::getMenuBarItemWidth (juce::MenuBarComponent&, int, juce::String const& itemText)
{
    // Measured in the font that drawMenuBarItem() uses, plus 10 px on either side of the centred
    // text: 31.6 px rounds to 32 and gives 52.
    return juce::roundToInt (theme::textBounds (font(), itemText).getWidth()) + 20;
}

juce::Font WindowMenuBar::Look::getMenuBarFont (juce::MenuBarComponent&, int, juce::String const&)
{
    return font();
}

void WindowMenuBar::Look::drawMenuBarItem (juce::Graphics& g, int width, int height, int, juce::String const& itemText,
                                           bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent&)
{
    const bool lit = isMouseOverItem || isMenuOpen;
    if (lit)
    {
        // An open menu wins over mere hovering and takes the accent colour. In a bar 24 px high,
        // the highlight runs from 2 to 21, clear of the edge line.
        g.setColour (isMenuOpen ? theme.accent.withAlpha (0.35f) : juce::Colour (0x18ffffff));
        g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 2.0f, static_cast<float> (width),
                                                        static_cast<float> (height - 5)),
                                4.0f);
    }
    g.setColour (lit ? theme.text : theme.dim);
    g.setFont (font());
    g.drawText (itemText, juce::Rectangle<int> (0, 0, width, height - 1), juce::Justification::centred, false);
}

WindowMenuBar::WindowMenuBar (AppMenu& menu, korvane::appkit::chrome::ProductHeader& header)
    : juce::MenuBarComponent (&menu), look (header.theme, header.menuLook)
{
    setLookAndFeel (&look);
    // From here on the menu's popups take the header's look. AppMenu keeps the pointer, so the
    // header has to live as long as menus are built.
    menu.popupLook = &header.menuLook;
}

WindowMenuBar::~WindowMenuBar()
{
    // The look is a member and is destroyed before the base component, which must not be left
    // pointing at it.
    setLookAndFeel (nullptr);
}

} // namespace orvello::meter
