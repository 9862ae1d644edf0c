/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * textLabels.cpp --
 *
 *	A bitmap font of the few characters a ring's label holds, drawn by
 *	hand: each glyph 5 pixels wide and 12 high (the digits in the lower
 *	9 rows, Å's ring above them), its strokes painted twice a column
 *	apart so that it reads as a bold face, as the screen's labels are
 *	(not the ring, which would close up). A font of our
 *	own needs no font file and no font library, and a label looks the
 *	same on every machine, with or without a display. A label stands on
 *	a white patch outlined in its colour, as on the screen.
 */

#include "textLabels.h"

#include <cmath>
#include <cstring>

namespace {

enum {
    GLYPH_ROWS = 12,
    BODY_ROW = 3,		/* where the bold strokes start */
    ADVANCE_GAP = 2,		/* the bold column and a blank one */
    PAD_X = 3, PAD_Y = 2	/* from the text to the patch's outline */
};

struct Glyph {
    unsigned int code;		/* the character (Unicode) */
    int width;
    const char *rows[GLYPH_ROWS];
};

const Glyph glyphs[] = {
    {'0', 5, {".....", ".....", ".....", ".###.", "#...#", "#...#", "#...#",
	"#...#", "#...#", "#...#", "#...#", ".###."}},
    {'1', 5, {".....", ".....", ".....", "..#..", ".##..", "#.#..", "..#..",
	"..#..", "..#..", "..#..", "..#..", "#####"}},
    {'2', 5, {".....", ".....", ".....", ".###.", "#...#", "....#", "....#",
	"...#.", "..#..", ".#...", "#....", "#####"}},
    {'3', 5, {".....", ".....", ".....", ".###.", "#...#", "....#", "....#",
	"..##.", "....#", "....#", "#...#", ".###."}},
    {'4', 5, {".....", ".....", ".....", "...#.", "..##.", ".#.#.", "#..#.",
	"#..#.", "#####", "...#.", "...#.", "...#."}},
    {'5', 5, {".....", ".....", ".....", "#####", "#....", "#....", "####.",
	"....#", "....#", "....#", "#...#", ".###."}},
    {'6', 5, {".....", ".....", ".....", "..##.", ".#...", "#....", "#....",
	"####.", "#...#", "#...#", "#...#", ".###."}},
    {'7', 5, {".....", ".....", ".....", "#####", "....#", "...#.", "...#.",
	"..#..", "..#..", ".#...", ".#...", ".#..."}},
    {'8', 5, {".....", ".....", ".....", ".###.", "#...#", "#...#", "#...#",
	".###.", "#...#", "#...#", "#...#", ".###."}},
    {'9', 5, {".....", ".....", ".....", ".###.", "#...#", "#...#", "#...#",
	".####", "....#", "....#", "...#.", ".##.."}},
    {'.', 1, {".", ".", ".", ".", ".", ".", ".", ".", ".", ".", "#", "#"}},
    {' ', 2, {"..", "..", "..", "..", "..", "..", "..", "..", "..", "..", "..", ".."}},
    {0xc5, 5, {".####", ".#..#", ".####", "..#..", ".#.#.", "#...#", "#...#",
	"#####", "#...#", "#...#", "#...#", "#...#"}},
};
const int glyphCount = sizeof(glyphs) / sizeof(glyphs[0]);

/* The next character of UTF-8 text at *textPtr, which moves past it. */
unsigned int
nextCharacter(const char **textPtr)
{
    const unsigned char *s = (const unsigned char *) *textPtr;
    unsigned int code = s[0];
    int length = 1;
    if ((code & 0xe0) == 0xc0 && (s[1] & 0xc0) == 0x80) {
	code = (code & 0x1f) << 6 | (s[1] & 0x3f);
	length = 2;
    } else if ((code & 0xf0) == 0xe0 && (s[1] & 0xc0) == 0x80 && (s[2] & 0xc0) == 0x80) {
	code = (code & 0x0f) << 12 | (s[1] & 0x3f) << 6 | (s[2] & 0x3f);
	length = 3;
    }
    *textPtr += length;
    return code;
}

/* The glyph of a character; a character the font lacks shows as a space. */
const Glyph &
glyphOf(unsigned int code)
{
    for (int k = 0; k < glyphCount; k++) {
	if (glyphs[k].code == code) {
	    return glyphs[k];
	}
    }
    return glyphs[glyphCount - 2];
}

/* The text's width in pixels as painted. */
int
textWidth(const char *text)
{
    int width = 0;
    while (*text != '\0') {
	width += glyphOf(nextCharacter(&text)).width + ADVANCE_GAP;
    }
    return width > 0 ? width - 1 : 0;
}

void
paintGlyph(RgbaImage &image, int x, int y, const Glyph &glyph,
    const unsigned char colour[3])
{
    for (int row = 0; row < GLYPH_ROWS; row++) {
	for (int column = 0; column < glyph.width; column++) {
	    if (glyph.rows[row][column] == '#') {
		paintRectangle(image, x + column, y + row,
			x + column + (row >= BODY_ROW ? 2 : 1), y + row + 1, colour);
	    }
	}
    }
}

} // namespace

/* A label's size with its patch, in pixels. */
void
labelSize(const char *text, int *widthPtr, int *heightPtr)
{
    *widthPtr = textWidth(text) + 2 * PAD_X;
    *heightPtr = GLYPH_ROWS + 2 * PAD_Y;
}

/*
 * paintLabel --
 *
 *	Paints text centred on x, y on its white patch, the text and the
 *	patch's outline in colour.
 */

void
paintLabel(RgbaImage &image, double x, double y, const char *text,
    const unsigned char colour[3])
{
    static const unsigned char white[3] = {255, 255, 255};
    int width, height;
    labelSize(text, &width, &height);
    if (!(std::fabs(x) < 1e8 && std::fabs(y) < 1e8)) {
	return;
    }
    int left = (int) std::lround(x - width / 2.0);
    int top = (int) std::lround(y - height / 2.0);
    paintRectangle(image, left, top, left + width, top + height, white);
    paintFrameSquare(image, left, top, left + width, top + height, 1, colour);
    int at = left + PAD_X;
    while (*text != '\0') {
	const Glyph &glyph = glyphOf(nextCharacter(&text));
	paintGlyph(image, at, top + PAD_Y, glyph, colour);
	at += glyph.width + ADVANCE_GAP;
    }
}
