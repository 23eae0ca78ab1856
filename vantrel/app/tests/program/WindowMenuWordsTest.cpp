#include "vantrel/app/VantrelApplication.h"
#include "vantrel/app/tests/fixtures/ProgramFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include "appkit/chrome/MenuLook.h"
#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"
#include "meter/i18n/Phrasebook.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using program_test::EnvironmentValue;
using testing::TempFolder;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

/** The outline a typeface draws for a character; a character it lacks gets its box. */
juce::String outlineOf (juce::Typeface& face, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path path;
    if (glyphs.isEmpty() || ! face.getOutlineForGlyph (glyphs.getFirst(), path))
        return {};
    return path.toString();
}

/** The letters of a text that the font draws as the box of a missing character. */
juce::String lettersMissing (juce::Font const& font, juce::String const& text)
{
    auto face = font.getTypefacePtr();
    if (face == nullptr)
        return text;
    // A private-use character of the last plane: no typeface of ours has one.
    auto const box = outlineOf (*face, 0x10fffd);
    juce::String missing;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto const c = p.getAndAdvance();
        if (juce::CharacterFunctions::isLetter (c) && outlineOf (*face, c) == box)
            missing << juce::String::charToString (c);
    }
    return missing;
}

/** Every text of a menu and of its submenus. */
void collectTexts (juce::PopupMenu const& menu, juce::StringArray& texts)
{
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        auto const& item = items.getItem();
        if (item.text.isNotEmpty())
            texts.add (item.text);
        if (item.subMenu != nullptr)
            collectTexts (*item.subMenu, texts);
    }
}

/** The shown popup menu's window, or null. */
juce::Component* shownMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}

/** The desktop program in a temporary home, with the update check off and web mode not asked. */
class WindowMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto settings = meter::openSettings ("Vantrel");
        settings->setValue ("updateAutoCheck", false);
        ASSERT_TRUE (settings->saveIfNeeded());
    }

    void TearDown() override
    {
        i18n::Phrasebook::shared().setLanguage (i18n::Lang::en);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
        meter::theme::fontTracking() = 0.0f;
    }

    /** The menu bar with its File menu open, drawn as the window shows them, to look at. */
    static void picture (meter::WindowMenuBar& bar, char const* name)
    {
        // The toolkit closes an open menu when no window of the program has had the focus for a
        // moment, which a slow run can make it see while the menu's window takes the focus; a
        // menu that closes before it is drawn is opened again.
        juce::Component* menu = nullptr;
        for (int opening = 0; opening < 5 && menu == nullptr; ++opening)
        {
            bar.showMenu (-1);
            gui::pump();
            bar.showMenu (0);
            ASSERT_TRUE (gui::pumpUntil ([] { return shownMenu() != nullptr; }, 10000));
            gui::pump();
            menu = shownMenu();
        }
        ASSERT_NE (menu, nullptr) << "the File menu closed each of the five times it was opened";
        auto const menuArea = bar.getLocalArea (nullptr, menu->getScreenBounds());
        auto const area = juce::Rectangle<int> (0, 0, 640, bar.getHeight()).getUnion (menuArea).withPosition (0, 0);
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (meter::theme::kGround);
            g.drawImageAt (bar.createComponentSnapshot ({ 0, 0, 640, bar.getHeight() }), 0, 0);
            g.drawImageAt (menu->createComponentSnapshot (menu->getLocalBounds()), menuArea.getX(), menuArea.getY());
        }
        gui::writeArtefact (image, name);
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (gui::pumpUntil ([] { return shownMenu() == nullptr; }, 10000));
    }

    TempFolder home;
    EnvironmentValue homeValue { "HOME", home.path().string() };
    EnvironmentValue config { "XDG_CONFIG_HOME", (home / ".config").string() };
    EnvironmentValue data { "XDG_DATA_HOME", (home / ".local" / "share").string() };
    EnvironmentValue web { "VANTREL_WEB", std::nullopt };
    EnvironmentValue claude { "CLAUDE_CONFIG_DIR", "" };
    EnvironmentValue codex { "CODEX_HOME", "" };
};

THREADED_TEST_F (WindowMenus, TheMenuBarAndItsMenusHaveEveryLetterOfTheirWordsInEveryLanguage)
{
    VantrelApplication app (nullptr);
    app.initialise ({});
    auto* controller = app.controller();
    ASSERT_NE (controller, nullptr);
    ASSERT_NE (controller->menuBar, nullptr) << "this system has no menu bar of its own";
    auto& bar = *controller->menuBar;
    auto* popupLook = dynamic_cast<korvane::appkit::chrome::MenuLook*> (&controller->content.menuLook());
    ASSERT_NE (popupLook, nullptr);

    for (auto const lang : i18n::Languages::all())
    {
        i18n::Phrasebook::shared().setLanguage (lang);
        gui::pump();
        auto const code = i18n::Languages::code (lang);
        auto const names = controller->menu.getMenuBarNames();
        ASSERT_EQ (names.size(), 3) << code;
        juce::StringArray items;
        for (int i = 0; i < names.size(); ++i)
        {
            EXPECT_EQ (lettersMissing (bar.look.getMenuBarFont (bar, i, names[i]), names[i]), "") << code << " " << names[i];
            collectTexts (controller->menu.getMenuForIndex (i, names[i]), items);
        }
        EXPECT_GT (items.size(), 8) << code;
        for (auto const& item : items)
            EXPECT_EQ (lettersMissing (popupLook->getPopupMenuFont(), item), "") << code << " " << item;
    }

    auto const pictured = [&] (i18n::Lang lang, char const* name) {
        i18n::Phrasebook::shared().setLanguage (lang);
        gui::pump();
        picture (bar, name);
    };
    pictured (i18n::Lang::uk, "menu-bar-uk.png");
    pictured (i18n::Lang::pl, "menu-bar-pl.png");
    app.shutdown();
}

} // namespace
} // namespace orvello::vantrel
