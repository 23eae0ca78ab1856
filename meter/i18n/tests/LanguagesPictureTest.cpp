/*
 * Draws one line of sample phrases per language into an image, checks that the phrases are there
 * and leave enough visible pixels, and writes the image as a PNG for a person to look at. The row
 * of a language follows from its enumeration value both when drawing and when counting pixels, so
 * the two loops must use the same formula.
 */
#include "appkit/TextFill.h"
#include "appkit/i18n/KitTexts.h"
#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"

#include <gtest/gtest.h>

namespace orvello::i18n
{
namespace
{

/** One row of the picture: a language's own name and four of its texts. */
juce::StringArray rowOf (Lang lang)
{
    auto& book = Phrasebook::shared();
    const auto code = juce::String (std::string (Languages::code (lang)));

    // The kit's chosen language is shared state: it is set just before tr() is called and put back
    // to an empty value afterwards, so this row's code does not stay behind.
    korvane::appkit::i18n::detail::chosen() = code;
    const korvane::appkit::NamedValue version[] = { { "version", "1.0.1" } };
    const auto update = korvane::appkit::fillNamed (korvane::appkit::i18n::tr ("Update available: v{version}, download"), version);
    korvane::appkit::i18n::detail::chosen() = {};

    // The order matters to the test, which reads the name at index 0 and the update text at index
    // 4.
    return { Languages::ownName (lang),
             Phrasebook::fill (book.textIn (lang, "menuAbout"), { "Vantrel" }),
             Phrasebook::fill (book.textIn (lang, "openUnsupported"),
                               { "4 kHz", juce::String::fromUTF8 ("9 channels"), "8 kHz", "384 kHz", "8" }),
             book.textIn (lang, "juceCancel"),
             update };
}

TEST (LanguagesPicture, EveryLanguageShowsItsOwnWords)
{
    constexpr int rowHeight = 30;
    constexpr int width = 1900;
    const auto ground = meter::theme::kGround;
    juce::Image image (juce::Image::ARGB, width, rowHeight * static_cast<int> (kLanguageCount) + 10, true);

    {
        // The drawing context lives in its own scope, so it is finished before the pixels are
        // read.
        juce::Graphics g (image);
        g.fillAll (ground);
        g.setFont (meter::theme::font (14.0f, juce::Font::plain));

        for (const auto lang : Languages::all())
        {
            const auto row = rowOf (lang);
            const int y = 5 + rowHeight * static_cast<int> (lang);

            // textIn() gives the key back when neither the language nor English has it, so this
            // finds missing keys but lets an English fallback pass.
            for (const auto* key : { "menuAbout", "openUnsupported", "juceCancel" })
                EXPECT_NE (Phrasebook::shared().textIn (lang, key), key) << Languages::code (lang);

            if (lang != Lang::en)
                EXPECT_NE (row[4], "Update available: v1.0.1, download") << Languages::code (lang);

            g.setColour (meter::theme::kText);
            g.drawText (row[0], 8, y, 110, rowHeight, juce::Justification::centredLeft);
            g.setColour (meter::theme::kMuted);
            // Joining starts at index 1 because the name is already drawn in its own column. The
            // false turns off the ellipsis for a text that is too long.
            g.drawText (row.joinIntoString (juce::String::fromUTF8 ("  ·  "), 1), 120, y, width - 128, rowHeight,
                        juce::Justification::centredLeft, false);
        }
    }

    for (const auto lang : Languages::all())
    {
        int ink = 0;
        const int top = 5 + rowHeight * static_cast<int> (lang);

        for (int y = top; y < top + rowHeight; ++y)
            for (int x = 0; x < width; ++x)
                ink += image.getPixelAt (x, y) != ground ? 1 : 0;

        // A band holds 30 x 1900 = 57000 pixels, and more than 2000 of them must differ from the
        // ground colour.
        EXPECT_GT (ink, 2000) << Languages::code (lang);
    }

    const auto folder = juce::File (VANTREL_BINARY_DIR).getChildFile ("artefacts");
    // Tests run side by side: another may make the folder first, which counts as made.
    folder.createDirectory();
    ASSERT_TRUE (folder.isDirectory());
    const auto file = folder.getChildFile ("phrasebook-languages.png");
    // The output stream would append to an existing file, so an older picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

} // namespace
} // namespace orvello::i18n
