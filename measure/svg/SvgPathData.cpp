/*
 * Walks a JUCE path element by element and writes each as an SVG path command, with all points
 * passing through one helper that uses the context's number format.
 */
#include "measure/svg/SvgPathData.h"

#include "measure/svg/SvgContext.h"

namespace orvello::meter
{

void appendPoint (std::string& text, float x, float y)
{
    text += SvgContext::numberOf (x);
    text += ' ';
    text += SvgContext::numberOf (y);
}

// An empty path gives an empty string. The winding rule is not part of the data, so callers must
// carry it separately.
std::string pathDataOf (const juce::Path& path)
{
    std::string data;
    juce::Path::Iterator it (path);

    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                data += 'M';
                appendPoint (data, it.x1, it.y1);
                break;
            case juce::Path::Iterator::lineTo:
                data += 'L';
                appendPoint (data, it.x1, it.y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                // The control point comes first and the end point last, as SVG expects. The blank
                // keeps neighbouring numbers apart; between commands the letter does that.
                data += 'Q';
                appendPoint (data, it.x1, it.y1);
                data += ' ';
                appendPoint (data, it.x2, it.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                data += 'C';
                appendPoint (data, it.x1, it.y1);
                data += ' ';
                appendPoint (data, it.x2, it.y2);
                data += ' ';
                appendPoint (data, it.x3, it.y3);
                break;
            case juce::Path::Iterator::closePath:
                data += 'Z';
                break;
        }
    }

    return data;
}

} // namespace orvello::meter
