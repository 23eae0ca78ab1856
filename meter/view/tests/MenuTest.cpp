/*
 * Tests the application menu: which items, keys and commands it has for a given face and screen,
 * and what its hooks are called with. shapeOf turns a face or a name, together with a screen, into
 * a shape, and an AppMenu built from that shape makes its menus from the hooks' answers at the
 * moment of asking. Menus are flattened to lines of text so that a whole menu can be compared at
 * once. The last test puts the menu bar on screen and checks its pixels with the File menu open.
 * Texts are expected in English, so a test that changes the shared language must set it back.
 */
#include "meter/view/AppMenu.h"

#include "ShellFixture.h"
#include "meter/view/AppContent.h"

#include <gtest/gtest.h>

namespace orvello::meter
{
namespace
{

using namespace shelltest;
using Command = AppMenu::Command;

/** One line per item: its text, its command's key in brackets, " >" for a submenu, " [off]" when disabled,
    " [on]" when ticked; "—" for a separator. */
std::vector<std::string> linesOf (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    // The iterator does not go down into submenus, so a submenu is one line here and is tested
    // through its own menu. The marks are added in a fixed order, as in "Close project (ctrl + W)
    // [off]", and expected lines must keep to it.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            lines.push_back ("—");
            continue;
        }
        // A copy, so the marks are added to the line and not to the menu's item.
        auto line = item.text;
        // A command item's key is looked up, as the menu does when it draws the item.
        if (item.commandManager != nullptr)
            if (const auto keys = item.commandManager->getKeyMappings()->getKeyPressesAssignedToCommand (item.itemID);
                ! keys.isEmpty())
                line << " (" << keys[0].getTextDescriptionWithIcons() << ")";
        if (item.subMenu != nullptr)
            line << " >";
        if (! item.isEnabled)
            line << " [off]";
        if (item.isTicked)
            line << " [on]";
        lines.push_back (line.toStdString());
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST (AppMenu, MenusOfTheMasteringFaceInTheWindow)
{
    TestScreen screen;
    const auto shape = AppMenu::shapeOf (lineFace(), screen);
    // This shape has its menu in the window, so Quit belongs to the File menu and About to the
    // Help menu.
    EXPECT_FALSE (shape.systemMenu);
    EXPECT_TRUE (shape.keepsProjects);
    EXPECT_TRUE (shape.hasKeys);
    EXPECT_TRUE (shape.otherProducts.isEmpty());
    AppMenu menu (shape);

    EXPECT_EQ (menu.getMenuBarNames(), juce::StringArray ({ "File", "View", "Help" }));
    // No hook is set yet: whatever depends on a report, an open project or something to close is
    // off, while Open, All projects and Quit stay available.
    EXPECT_EQ (linesOf (menu.fileMenu()),
               (Lines { "Open… (ctrl + O)", "Recent >", "All projects… (ctrl + shift + O)", "—", "Report > [off]", "—",
                        "Close project (ctrl + W) [off]", "—", "Clear project… [off]", "Delete project… [off]", "—",
                        "Quit (ctrl + Q)" }));
    EXPECT_EQ (linesOf (menu.reportMenu()),
               (Lines { "Copy the report as text [off]", "—", "Save the report as TOML… [off]",
                        "Save the report as JSON… [off]", "Save a picture (PNG)… [off]" }));
    EXPECT_EQ (linesOf (menu.viewMenu()), (Lines { "Full screen (F11)" }));
    EXPECT_EQ (linesOf (menu.helpMenu()),
               (Lines { "Vantrel on the website", "—", "Keyboard shortcuts", "—", "About Mirrowen Vantrel" }));
    // The bar asks for menus by position: 1 is View, and 3 is past the last of the three and gives
    // an empty menu.
    EXPECT_EQ (linesOf (menu.getMenuForIndex (1, "View")), linesOf (menu.viewMenu()));
    EXPECT_EQ (linesOf (menu.getMenuForIndex (3, "")), Lines {});

    const auto rows = menu.keyRows();
    // Must be fatal, since the loop below runs to rows.size() and would otherwise read past the
    // five expected pairs.
    ASSERT_EQ (rows.size(), 5u);
    const std::pair<const char*, const char*> expected[] = { { "ctrl + O", "Open…" }, { "ctrl + shift + O", "All projects…" },
                                                             { "ctrl + W", "Close project" }, { "ctrl + Q", "Quit" },
                                                             { "F11", "Full screen" } };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].first, juce::String::fromUTF8 (expected[i].first));
        EXPECT_EQ (rows[i].second, juce::String::fromUTF8 (expected[i].second));
    }

    // The states are asked afresh each time.
    bool report = true, closable = true, project = true, full = true;
    menu.canReport = [&] { return report; };
    menu.canClose = [&] { return closable; };
    menu.hasProject = [&] { return project; };
    menu.isFullScreen = [&] { return full; };
    EXPECT_EQ (linesOf (menu.fileMenu()),
               (Lines { "Open… (ctrl + O)", "Recent >", "All projects… (ctrl + shift + O)", "—", "Report >", "—",
                        "Close project (ctrl + W)", "—", "Clear project…", "Delete project…", "—", "Quit (ctrl + Q)" }));
    EXPECT_EQ (linesOf (menu.viewMenu()), (Lines { "Full screen (F11) [on]" }));
    // No refresh is called after the change: building the File menu again is enough. In its twelve
    // lines index 4 is Report and index 6 is Close project.
    closable = false;
    report = false;
    EXPECT_EQ (linesOf (menu.fileMenu())[6], "Close project (ctrl + W) [off]");
    EXPECT_EQ (linesOf (menu.fileMenu())[4], "Report > [off]");
}

TEST (AppMenu, SystemMenuShapeHasNoQuitAndAboutGoesToTheApplicationMenu)
{
    TestScreen screen;
    // Given a name instead of a face, the shape is that of a system menu and has no product.
    const auto shape = AppMenu::shapeOf ("Mirrowen Vantrel", screen);
    EXPECT_TRUE (shape.systemMenu);
    EXPECT_TRUE (shape.product.isEmpty());
    AppMenu menu (shape);

    juce::Array<juce::CommandID> ids;
    menu.getAllCommands (ids);
    EXPECT_FALSE (ids.contains (static_cast<int> (Command::quit)));
    // The command ids run from 0x7101 to 0x710f, which is fifteen, and quit is left out here.
    EXPECT_EQ (ids.size(), 14);
    EXPECT_EQ (ids[0], 0x7101);
    EXPECT_FALSE (menu.shortcut (Command::quit).has_value());
    const auto full = menu.shortcut (Command::fullScreen);
    ASSERT_TRUE (full.has_value());
    EXPECT_EQ (full->getKeyCode(), 'f');
    // Full screen has another key here than the F11 of the menu in the window. On platforms where
    // JUCE's command modifier is the ctrl modifier, the two flags are one and the comparison still
    // holds.
    EXPECT_EQ (full->getModifiers(), juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::ctrlModifier));
    // One row fewer than for the menu in the window, as quit has no shortcut here.
    EXPECT_EQ (menu.keyRows().size(), 4u);

    // The line starts with a space because the product name put before it is empty, and without a
    // product the item is off. About is missing and appears in appMenuItems() instead.
    EXPECT_EQ (linesOf (menu.helpMenu()), (Lines { " on the website [off]", "—", "Keyboard shortcuts" }));
    EXPECT_EQ (linesOf (menu.fileMenu()).back(), "Delete project… [off]");
    // Twelve lines in the window, less Quit and the separator before it.
    EXPECT_EQ (linesOf (menu.fileMenu()).size(), 10u);
    EXPECT_EQ (linesOf (menu.appMenuItems()), (Lines { "About Mirrowen Vantrel" }));

    // A screen without projects or keys: a plain Close and no project commands.
    screen.projects = false;
    screen.keys = false;
    AppMenu plain (AppMenu::shapeOf ("Meter", screen));
    EXPECT_EQ (linesOf (plain.fileMenu()), (Lines { "Open… (ctrl + O)", "—", "Report > [off]", "—", "Close (ctrl + W) [off]" }));
    // JUCE's contract for getAllCommands is to add to the array, so the fourteen ids from before
    // must go first or they would be counted again.
    ids.clear();
    plain.getAllCommands (ids);
    EXPECT_EQ (ids.size(), 10);
}

TEST (AppMenu, OtherProductsPageIsOfferedWhereTheFaceOffersIt)
{
    TestScreen screen;
    AppMenu menu (AppMenu::shapeOf (twoRowFace(), screen));
    // The address is taken from the face's product page by dropping its last part, as the table
    // below shows case by case.
    EXPECT_EQ (menu.otherProducts, "https://mirrowen.com");
    EXPECT_EQ (linesOf (menu.helpMenu()), (Lines { "Orvello on the website", "—", "Other Mirrowen products…", "—",
                                                   "Keyboard shortcuts", "—", "About Mirrowen Orvello" }));

    const std::pair<const char*, const char*> pages[] = {
        { "https://mirrowen.com/vantrel/", "https://mirrowen.com" },
        { "scheme://host/a/b", "scheme://host/a" },
        { "scheme://host/", "scheme://host" },
        { "https://mirrowen.com", "https://mirrowen.com" },
        { "https://mirrowen.com///", "https://mirrowen.com" },
        { "host/a", "host" },
        { "", "" },
    };
    for (const auto& [page, products] : pages)
        EXPECT_EQ (AppMenu::productsPageOf (page), products) << page;
}

TEST (AppMenu, RecentItemsAreTheFirstTenAndOpenTheirFile)
{
    TestScreen screen;
    AppMenu menu (AppMenu::shapeOf (lineFace(), screen));
    std::vector<TrackScreen::RecentFile> entries;
    // Twelve entries, two more than the menu shows. The file name carries the same number as the
    // item id, and only the second entry is marked as current.
    for (int i = 1; i <= 12; ++i)
        entries.push_back ({ "song " + juce::String (i), juce::File ("/music/song" + juce::String (i) + ".wav"), i == 2 });
    menu.recentFiles = [&] { return entries; };
    std::vector<juce::File> opened;
    menu.onRecent = [&] (juce::File const& f) { opened.push_back (f); };

    // Kept in a variable because the iterator refers to the menu; one made from a temporary would
    // be left without its menu.
    const auto recent = menu.recentMenu();
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (recent); it.next();)
        ids.push_back (it.getItem().itemID);
    // Ids start at 1 because JUCE reports 0 when a menu is closed without a choice.
    EXPECT_EQ (ids, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ (linesOf (recent)[1], "song 2 [on]");
    // Building the menu also stores the offered entries in the AppMenu, ten of them and not
    // twelve.
    ASSERT_EQ (menu.recent.size(), 10u);

    // Only id 3 names an offered entry, the third one. 0 is no choice, 11 is one past the list,
    // and 0x7101 is a command's id that must not be taken for a position in it.
    menu.menuItemSelected (3, 0);
    menu.menuItemSelected (0, 0);
    menu.menuItemSelected (11, 0);
    menu.menuItemSelected (0x7101, 0);
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], juce::File ("/music/song3.wav"));

    entries.clear();
    const auto none = menu.recentMenu();
    juce::PopupMenu::MenuItemIterator it (none);
    ASSERT_TRUE (it.next());
    // The placeholder has an id of its own, so it cannot be mistaken for the first entry.
    EXPECT_EQ (it.getItem().itemID, AppMenu::kNoRecentId);
    EXPECT_EQ (linesOf (none), (Lines { "No recent projects [off]" }));
    // Id 1 was valid with the longer list. After the rebuild it must open nothing, so the count
    // stays at 1.
    menu.menuItemSelected (1, 0);
    EXPECT_EQ (opened.size(), 1u);

    // Without its hook the submenu is the empty one.
    menu.recentFiles = nullptr;
    EXPECT_EQ (linesOf (menu.recentMenu()), (Lines { "No recent projects [off]" }));
}

TEST (AppMenu, EachCommandCallsItsHook)
{
    TestScreen screen;
    AppMenu menu (AppMenu::shapeOf (lineFace(), screen));
    std::vector<std::string> calls;
    // The inner lambda copies the name pointer, because the parameter is gone once note returns.
    // The pointers are to string literals and stay valid. The list itself is captured by reference
    // so that all hooks write to the same one.
    const auto note = [&] (const char* name) { return [&calls, name] { calls.push_back (name); }; };
    menu.onOpen = note ("open");
    menu.onAllProjects = note ("allProjects");
    menu.onClose = note ("close");
    menu.onClearProject = note ("clearProject");
    menu.onDeleteProject = note ("deleteProject");
    menu.onQuit = note ("quit");
    menu.onAbout = note ("about");
    menu.onFullScreen = note ("fullScreen");
    menu.onProductPage = note ("productPage");
    menu.onOtherProducts = note ("otherProducts");
    menu.onKeys = note ("keys");
    menu.onReport = [&] (ReportItem item) { calls.push_back ("report " + std::to_string (static_cast<int> (item))); };

    // Runs through every command in the order of ids, so the expected list also fixes which id
    // belongs to which hook: 0x7103 to 0x7106 are report items 1 to 4, and 0x710f is the keys.
    // 0x7110 is the first id not handled.
    for (int id = 0x7101; id <= 0x710f; ++id)
        EXPECT_TRUE (menu.perform (juce::ApplicationCommandTarget::InvocationInfo (id))) << id;
    EXPECT_FALSE (menu.perform (juce::ApplicationCommandTarget::InvocationInfo (0x7110)));
    EXPECT_EQ (calls, (std::vector<std::string> { "open", "allProjects", "report 1", "report 2", "report 3", "report 4",
                                                  "close", "quit", "fullScreen", "about", "clearProject", "deleteProject",
                                                  "productPage", "otherProducts", "keys" }));

    // Unset hooks do nothing; the key mappings reach the same commands.
    AppMenu bare (AppMenu::shapeOf (lineFace(), screen));
    // True although no hook is set: the result says that the command is known, not that something
    // was done.
    EXPECT_TRUE (bare.perform (juce::ApplicationCommandTarget::InvocationInfo (0x7103)));
    const auto keys = menu.commands.getKeyMappings()->getKeyPressesAssignedToCommand (0x7101);
    ASSERT_EQ (keys.size(), 1);
    EXPECT_EQ (keys[0], juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0));
}

TEST (AppMenu, ChangeOfLanguageRebuildsTheMenus)
{
    TestScreen screen;
    AppMenu menu (AppMenu::shapeOf (lineFace(), screen));
    struct Told : juce::MenuBarModel::Listener
    {
        void menuBarItemsChanged (juce::MenuBarModel*) override { ++changes; }
        void menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}
        int changes = 0;
    } told;
    menu.addListener (&told);
    // Delivers any change still pending from building the menu, so that the count taken next is a
    // true starting point.
    gui::pump();
    const int before = told.changes;
    auto& book = i18n::Phrasebook::shared();
    // The phrasebook is shared by the whole program. English is set again before the first check,
    // so the tests that follow find the texts they expect.
    book.setLanguage (i18n::Lang::de);
    // JUCE tells listeners of a changed menu later, through the message queue, and may merge
    // several changes into one call. Hence the pump here, and a check below for more calls instead
    // of an exact number.
    gui::pump();
    const auto german = menu.getMenuBarNames();
    book.setLanguage (i18n::Lang::en);
    gui::pump();
    // The listener is declared after the menu and is destroyed first, so it must be taken off
    // before the test ends.
    menu.removeListener (&told);
    EXPECT_GT (told.changes, before);
    EXPECT_EQ (german[0], book.textIn (i18n::Lang::de, "menuFile"));
}

TEST (WindowMenuBar, PictureWithTheFileMenuOpen)
{
    TrackModel model (catalogue());
    korvane::appkit::UpdateChecker checker (checkerConfig());
    AppContent content (model, checker, lineFace());
    TestScreen screen;
    AppMenu menu (AppMenu::shapeOf (lineFace(), screen));
    {
        // The scope ends the bar's life before that of the menu and the content it was built with,
        // so the state it leaves behind can be checked afterwards.
        WindowMenuBar bar (menu, content.header);
        EXPECT_EQ (menu.popupLook, &content.header.menuLook);
        bar.setSize (1440, 24);
        gui::OnScreen shown (bar);
        gui::pump();
        bar.showMenu (0);
        gui::pump();

        const auto image = pictureOf (bar);
        gui::writeArtefact (image, "shell-menu-bar.png");
        // An item of the bar is as wide as its rounded text plus 20 pixels. The sample points
        // below are measured from this width.
        const int fileWidth = juce::roundToInt (theme::textBounds (bar.look.font(), "File").getWidth()) + 20;
        EXPECT_EQ (bar.look.getMenuBarItemWidth (bar, 0, "File"), fileWidth);
        // The open item is lit with the accent colour at 35 % over the ground. Blending rounds, so
        // the lit points are compared with 2 levels of play, while plain ground and edge must
        // match exactly.
        const auto lit = theme::kGround.overlaidWith (theme::kAccent.withAlpha (0.35f));
        const auto near = [] (juce::Colour a, juce::Colour b) {
            return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
                   && std::abs (a.getBlue() - b.getBlue()) <= 2;
        };
        // The first point is near the item's left end, the second 4 pixels before its right end.
        // The point 3 pixels past that end must show plain ground again, which pins the lit area
        // to this one item.
        EXPECT_TRUE (near (image.getPixelAt (3, 4), lit)) << image.getPixelAt (3, 4).toDisplayString (true);
        EXPECT_TRUE (near (image.getPixelAt (fileWidth - 4, 17), lit));
        EXPECT_EQ (image.getPixelAt (fileWidth + 3, 12), theme::kGround);
        EXPECT_EQ (image.getPixelAt (1000, 12), theme::kGround);
        // The last of the 24 rows is the line along the bar's lower edge.
        EXPECT_EQ (image.getPixelAt (1000, 23), theme::kEdge);
        // Closes the File menu while its bar still exists.
        juce::PopupMenu::dismissAllActiveMenus();
        gui::pump();
    }
    // The menu keeps the header's look for its popups even after the bar is gone.
    EXPECT_EQ (menu.popupLook, &content.header.menuLook);
}

} // namespace
} // namespace orvello::meter
