/*
 * Turns a curve into CSV or JSON text through one interface, with forFormat() choosing the writer
 * by name. Both writers build the whole text in a string before sending it to the stream, and both
 * print times with one decimal and loudness with two.
 */
#include "cli/CurveWriter.h"

#include "measure/NumberText.h"

#include <cstdio>
#include <ostream>

namespace orvello::cli {
namespace {

/** A header line, then "time,short-term,momentary" a point, empty fields for absent values. */
class CsvCurveWriter : public CurveWriter
{
public:
    void write(std::ostream& out, Curve const& curve) const override
    {
        std::string text = "time_s,short_term_lufs,momentary_lufs\n";
        for (auto const& point : curve.points)
        {
            text += fixed(point.seconds, 1);
            text += ',';
            // The commas are written even when a value is absent, so each row has three fields:
            // the first point at step 1 is "0.1,,".
            if (point.shortTerm)
                text += fixed(*point.shortTerm, 2);
            text += ',';
            if (point.momentary)
                text += fixed(*point.momentary, 2);
            text += '\n';
        }
        out << text;
    }
};

/** One compact object on one line: the file, the step and three lists. */
class JsonCurveWriter : public CurveWriter
{
public:
    void write(std::ostream& out, Curve const& curve) const override
    {
        std::string text = "{\"file\":\"";
        // Read as unsigned, because where char is signed, the bytes of non-ASCII characters would
        // be negative and would pass for control characters below. As it is, they are copied
        // unchanged.
        for (unsigned char const c : curve.file)
        {
            if (c < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", (unsigned) c);
                text += escaped;
            }
            else
            {
                if (c == '"' || c == '\\')
                    text += '\\';
                text += (char) c;
            }
        }
        text += "\",\"step_seconds\":" + fixed(curve.stepSeconds, 1);

        // Each call walks all the points in order, so the three lists have equal length and the
        // same index means the same point in each.
        auto list = [&](char const* name, auto const& valueOf)
        {
            text += ",\"";
            text += name;
            text += "\":[";
            for (std::size_t i = 0; i < curve.points.size(); ++i)
            {
                if (i > 0)
                    text += ',';
                text += valueOf(curve.points[i]);
            }
            text += ']';
        };
        // An absent value must still take its place as null, or the later entries would shift
        // against time_s.
        auto orNull = [](std::optional<double> const& value) { return value ? fixed(*value, 2) : std::string("null"); };

        list("time_s", [](CurvePoint const& p) { return fixed(p.seconds, 1); });
        list("short_term_lufs", [&](CurvePoint const& p) { return orNull(p.shortTerm); });
        list("momentary_lufs", [&](CurvePoint const& p) { return orNull(p.momentary); });
        text += "}\n";
        out << text;
    }
};

} // namespace

// The match is exact and case counts; another name gives null, so the caller must check the format
// first.
std::unique_ptr<CurveWriter> CurveWriter::forFormat(std::string_view format)
{
    if (format == "csv")
        return std::make_unique<CsvCurveWriter>();
    if (format == "json")
        return std::make_unique<JsonCurveWriter>();
    return nullptr;
}

} // namespace orvello::cli
