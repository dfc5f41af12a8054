#pragma once

// A figure as the text and the tables write it: in a style, as a length
// in its own unit, in microseconds; and the words for the writers and for
// why a kind did not run at a point.

#include "companions/crossover/judge/analysis.hpp"

#include <array>
#include <cstddef>
#include <cstdio>

// A figure written out, as a table or the JSON gives it.
struct figure_text {
    std::array<char, 32> text{};
};

// The few ways a figure is printed, each a format the compiler checks.
enum class figure_style { three_figures, whole, tenths, hundredths, thousandths };

// A figure as the table prints it: "-" when the run cannot support it.
inline figure_text shown(figure value, figure_style style)
{
    figure_text out;
    if (!value.known) {
        out.text[0] = '-';
        return out;
    }
    char *text = out.text.data();
    const std::size_t size = out.text.size();
    switch (style) {
    case figure_style::three_figures:
        static_cast<void>(std::snprintf(text, size, "%.3g", value.value));
        break;
    case figure_style::whole:
        static_cast<void>(std::snprintf(text, size, "%.0f", value.value));
        break;
    case figure_style::tenths:
        static_cast<void>(std::snprintf(text, size, "%.1f", value.value));
        break;
    case figure_style::hundredths:
        static_cast<void>(std::snprintf(text, size, "%.2f", value.value));
        break;
    case figure_style::thousandths:
        static_cast<void>(std::snprintf(text, size, "%.3f", value.value));
        break;
    }
    return out;
}

// The writers as the headings say them: "one writer", "2 writers".
inline figure_text writers_text(long writers)
{
    figure_text out;
    static_cast<void>(writers == 1 ? std::snprintf(out.text.data(), out.text.size(), "one writer")
                                   : std::snprintf(out.text.data(), out.text.size(), "%ld writers", writers));
    return out;
}

// A length of time as a person reads it: "850 ns", "12.5 us", "3.1 ms".
inline figure_text duration(figure ns)
{
    figure_text out;
    if (!ns.known) {
        out.text[0] = '-';
        return out;
    }
    if (ns.value < 1'000) {
        static_cast<void>(std::snprintf(out.text.data(), out.text.size(), "%.3g ns", ns.value));
    } else if (ns.value < 1'000'000) {
        static_cast<void>(std::snprintf(out.text.data(), out.text.size(), "%.3g us", ns.value / 1e3));
    } else {
        static_cast<void>(std::snprintf(out.text.data(), out.text.size(), "%.3g ms", ns.value / 1e6));
    }
    return out;
}

// A figure in ns as us.
inline figure micros(figure ns)
{
    return figure{ns.value / 1'000, ns.known};
}

// Whether a kind ran at a point, or why not, as the table and the JSON say it.
inline const char *status_text(point_status status)
{
    switch (status) {
    case point_status::ran:
        break;
    case point_status::does_not_fit:
        return "does not fit";
    case point_status::no_writer:
        return "no processor for the writer";
    case point_status::no_writers:
        return "no processor for each writer";
    }
    return "ran";
}
