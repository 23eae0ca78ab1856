#include "measure/picture/LoudnessPicture.h"

#include "measure/NumberText.h"
#include "measure/picture/Theme.h"
#include "measure/picture/TileWords.h"

#include <algorithm>

namespace orvello::meter
{
namespace
{

float widthOf (const juce::Font& font, const juce::String& text)
{
    return theme::textBounds (font, text).getWidth();
}

} // namespace

LoudnessPicture::LoudnessPicture (const Measured& m, const Service* s, const std::string& t)
    : measured (&m), service (s), title (juce::String::fromUTF8 (t.c_str())),
      painter (PlotPainter::Playhead::hidden, PlotPainter::Frame::framed)
{
    if (service == nullptr)
        return;

    for (const auto& candidate : measured->verdicts)
        if (candidate.key == service->key)
        {
            verdict = &candidate;
            break;
        }
}

std::string LoudnessPicture::fileNameOf (const std::string& path)
{
    const auto cut = path.find_last_of ("/\\");
    return cut == std::string::npos ? path : path.substr (cut + 1);
}

void LoudnessPicture::paint (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (theme::kGround);
    g.fillRect (area);

    const float W = std::max (area.getWidth() - 40.0f, 0.0f);
    float rest = std::max (area.getHeight() - 40.0f, 0.0f);
    const float x = area.getX() + 20.0f;
    float y = area.getY() + 20.0f;

    const float titleHeight = std::min (rest, 28.0f);
    const juce::Rectangle<float> titleRow (x, y, W, titleHeight);
    rest -= titleHeight;
    y += titleHeight;

    const float readingsHeight = std::min (rest, 24.0f);
    const juce::Rectangle<float> readingsRow (x, y, W, readingsHeight);
    rest -= readingsHeight;
    y += readingsHeight;

    const float gap = std::min (rest, 14.0f);
    rest -= gap;
    y += gap;

    paintHeading (g, titleRow, readingsRow);

    WaveView view;
    view.method = 3;
    view.scale = 0;
    view.colour = 0;
    view.channels = WaveView::oneWave;
    painter.paint (g, { x, y, W, rest }, &measured->report, service, 0.0, view, nullptr);
}

void LoudnessPicture::paintHeading (juce::Graphics& g, juce::Rectangle<float> titleRow, juce::Rectangle<float> readingsRow) const
{
    const auto small = theme::font (13.0f, juce::Font::plain);
    const auto large = theme::font (15.0f, juce::Font::bold);

    // The title, right-aligned, and the file name in what is left of the row.
    const float titleBox = std::min (titleRow.getWidth(), widthOf (small, title) + 2.0f);
    g.setFont (small);
    g.setColour (theme::kMuted);
    g.drawText (title, juce::Rectangle<float> (titleRow.getRight() - titleBox, titleRow.getY(), titleBox, titleRow.getHeight()),
                juce::Justification::centredRight, false);

    g.setFont (theme::font (20.0f, juce::Font::bold));
    g.setColour (theme::kText);
    g.drawText (juce::String::fromUTF8 (fileNameOf (measured->file).c_str()),
                juce::Rectangle<float> (titleRow.getX(), titleRow.getY(), std::max (titleRow.getWidth() - titleBox - 22.0f, 0.0f),
                                        titleRow.getHeight()),
                juce::Justification::centredLeft, true);

    float space = readingsRow.getWidth();
    if (verdict != nullptr)
    {
        const auto& v = verdict->verdict;
        const auto text = juce::String::fromUTF8 (verdict->name.c_str()) + " " + theme::withMinusSigns (fixed (v.target, 0).c_str())
                        + " LUFS" + juce::String::fromUTF8 (" \xc2\xb7 ") + theme::withMinusSigns (tileWords (v).c_str());
        const float box = std::min (readingsRow.getWidth(), widthOf (large, text) + 2.0f);
        g.setFont (large);
        g.setColour (toneColours (toneOf (v)).ink);
        g.drawText (text, juce::Rectangle<float> (readingsRow.getRight() - box, readingsRow.getY(), box, readingsRow.getHeight()),
                    juce::Justification::centredRight, false);
        space = readingsRow.getWidth() - box;
        space -= std::min (space, 22.0f);
    }

    const auto& report = measured->report;
    const struct { const char* label; const std::optional<double>& value; const char* unit; } readings[] = {
        { "Integrated", report.integrated, "LUFS" },
        { "True peak", report.truePeak, "dBTP" },
        { "LRA", report.lra, "LU" },
        { "Short-term max", report.shortTermMax, "LUFS" },
        { "Momentary max", report.momentaryMax, "LUFS" },
        { "PLR", report.plr, "dB" },
    };

    const float right = readingsRow.getX() + space;
    float x = readingsRow.getX();
    for (const auto& reading : readings)
    {
        const auto label = juce::String (reading.label) + " ";
        const auto value = theme::withMinusSigns (fixedOrNa (reading.value, 1).c_str());
        const auto unit = " " + juce::String (reading.unit);
        const float labelWidth = widthOf (small, label) + 1.0f;
        const float valueWidth = widthOf (large, value) + 1.0f;
        const float unitWidth = widthOf (small, unit) + 1.0f;
        if (x + labelWidth + valueWidth + unitWidth > right)
            break;

        auto part = [&] (const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
        {
            g.setFont (font);
            g.setColour (colour);
            g.drawText (text, juce::Rectangle<float> (x, readingsRow.getY(), width, readingsRow.getHeight()),
                        juce::Justification::centredLeft, false);
            x += width;
        };
        part (label, small, theme::kMuted, labelWidth);
        part (value, large, theme::kText, valueWidth);
        part (unit, small, theme::kMuted, unitWidth);
        x += 22.0f;
    }
}

} // namespace orvello::meter
