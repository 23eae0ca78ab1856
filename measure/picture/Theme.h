#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace orvello::meter::theme
{

/** Background of windows, dialogs and the loudness picture. */
inline const juce::Colour kGround { 0xff090613 };
/** Background of plots and lanes, and of label boxes on them. */
inline const juce::Colour kLane { 0xff0c081a };
/** Panels and cards. */
inline const juce::Colour kPanel { 0xff110b24 };
/** Outlines and dividers; the gap between a plot's halves. */
inline const juce::Colour kEdge { 0xff25174c };
/** Main text. */
inline const juce::Colour kText { 0xffe7edf5 };
/** Secondary text and labels. */
inline const juce::Colour kMuted { 0xff9aa7b5 };
/** Translucent surfaces over other content, such as channel labels on a split plot. */
inline const juce::Colour kOverlay { 0xcc0c081a };
/** Accent: the time ruler and the playhead cursor. */
inline const juce::Colour kAccent { 0xff9778ff };
/** The short-term loudness curve and its markers. */
inline const juce::Colour kShortTerm { 0xff7be29a };
/** The momentary loudness curve. */
inline const juce::Colour kMomentary { 0x8096b4eb };
/** A service's target loudness line. */
inline const juce::Colour kTargetLine { 0x6bffffff };
/** Shading where the short-term loudness lies above the target. */
inline const juce::Colour kAboveTarget { 0x29f0aa32 };
/** The dashed true-peak ceiling line and its label. */
inline const juce::Colour kCeiling { 0xccff3030 };
/** Marks of samples at full scale. */
inline const juce::Colour kFullScale { 0xb3ff3030 };
/** Grid lines of plots. */
inline const juce::Colour kGrid { 0x2effffff };
/** Grid labels of plots. */
inline const juce::Colour kGridLabel { 0x80ffffff };
/** Warnings and destructive actions. */
inline const juce::Colour kHot { 0xffff9a9a };
/** Raised surfaces such as pill fills and selected rows. */
inline const juce::Colour kRaised { 0xff181130 };

/** The process-wide letter tracking of the theme's fonts, as a proportion of the font height;
    0 until a program installs its own text face. */
float& fontTracking();

/** The embedded Inter typeface of a style (juce::Font::bold set: Inter Bold, else Inter Regular),
    drawing the signs Inter has no glyph for from the embedded DejaVu Sans of the same weight
    (FaceWithSigns), made once per process and kept for its whole life; null when the build
    embedded no Inter. */
juce::Typeface::Ptr embeddedTypeface (int style);

/** A font of the theme's typeface at a height, with the theme's letter tracking. The style is
    juce::Font::plain (0) or juce::Font::bold (1). The typeface is the embedded Inter, so that
    pictures look the same on every machine. */
juce::Font font (float height, int style);

/** The bounding box of a text laid out on one line at the origin in a font, all glyphs and
    spaces included; an empty text gives an empty rectangle. */
juce::Rectangle<float> textBounds (const juce::Font& font, juce::StringRef text);

/** The UTF-8 text with every hyphen-minus that starts a number (followed by a digit, or by "."
    and a digit, and not after a letter or digit) replaced by the minus sign U+2212. Malformed
    UTF-8 sequences become U+FFFD. */
juce::String withMinusSigns (const char* utf8);

} // namespace orvello::meter::theme

namespace orvello::meter
{

/** The fill, ink and edge colours of a verdict tone. */
struct ToneColours
{
    juce::Colour fill;
    juce::Colour ink;
    juce::Colour edge;
};

/** The colours of a verdict tone: 0 green, 1 amber, 2 blue; any other tone is transparent. */
ToneColours toneColours (int tone);

} // namespace orvello::meter
