// A note as a standalone web page: the caller's picture of it on a fixed
// grid of 80 columns, in the sixteen PC colours, Chinese as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "term/vt_render.h"

// Cell size of the page's grid, in CSS pixels; a two-column character
// takes two cells.
constexpr int note_html_cell_width = 10;
constexpr int note_html_cell_height = 20;

// The page; `title` is UTF-8.
std::string note_html_page(const CallerFrame& frame, std::string_view title);
