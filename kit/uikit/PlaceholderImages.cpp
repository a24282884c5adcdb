/*
 * Gives every screen image name a picture, drawing one with cairo when the bundle has none. A
 * static table maps each known name to a recipe: size in points, shape, fill and line colours, and
 * corner radius. Any other name gets a 44-point neutral tile. placeholderNamed paints the recipe
 * into a scale-2 image context and keeps the result in a cache that is never cleared, so each name
 * is drawn once and later calls return the same image.
 */
#include "kit/uikit/PlaceholderImages.h"

#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <cmath>
#include <map>
#include <string>

namespace {

struct Rgb {
    double r, g, b;
};

// The app's palette.
const Rgb kCoral {1.0, 107 / 255.0, 91 / 255.0};
const Rgb kSunflower {1.0, 201 / 255.0, 60 / 255.0};
const Rgb kInk {43 / 255.0, 43 / 255.0, 53 / 255.0};
const Rgb kCloud {246 / 255.0, 244 / 255.0, 240 / 255.0};
const Rgb kWhite {1, 1, 1};

enum class Shape { Panel, Button, Bar, CloseButton, Tile };

// Width and height are both the image's size in points and the drawing coordinates; line is the
// outline colour, or the colour of the cross for CloseButton.
struct Recipe {
    double width;
    double height;
    Shape shape;
    Rgb fill;
    Rgb line;
    double radius;
};

// Sizes in points of the images the alert kit names; other names get a neutral tile.
const std::map<std::string, Recipe, std::less<>>& recipes() {
    // Built on first use; std::less<> lets find() take the caller's string_view without building a
    // string.
    static const std::map<std::string, Recipe, std::less<>> table {
        {"bg_alert.png", {278, 120, Shape::Panel, kWhite, {0.87, 0.82, 0.76}, 14}},
        {"btn_alertview_cancel_a.png", {124, 44, Shape::Button, kCloud, {0.85, 0.78, 0.66}, 10}},
        {"btn_alertview_cancel_b.png", {124, 44, Shape::Button, {0.9, 0.87, 0.82}, {0.8, 0.72, 0.6}, 10}},
        {"btn_alertview_confirm_a.png", {124, 44, Shape::Button, kSunflower, {0.93, 0.7, 0.1}, 10}},
        {"btn_alertview_confirm_b.png", {124, 44, Shape::Button, {0.93, 0.74, 0.2}, {0.85, 0.6, 0.05}, 10}},
        {"bg_progress.png", {22, 11, Shape::Bar, {0.9, 0.88, 0.85}, {0.82, 0.79, 0.75}, 5.5}},
        {"img_progress.png", {22, 11, Shape::Bar, kCoral, kCoral, 5.5}},
        {"btn_popup_close.png", {30, 30, Shape::CloseButton, kCoral, kWhite, 15}},
    };
    return table;
}

// A close button is a filled circle of radius w/2 - 1 with a cross from 33% to 67% of each side;
// every other shape is a filled and stroked rounded rectangle.
void draw(cairo_t* cr, const Recipe& recipe) {
    const double w = recipe.width, h = recipe.height;
    if (recipe.shape == Shape::CloseButton) {
        cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, recipe.fill.r, recipe.fill.g, recipe.fill.b);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, recipe.line.r, recipe.line.g, recipe.line.b);
        cairo_set_line_width(cr, 2.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, w * 0.33, h * 0.33);
        cairo_line_to(cr, w * 0.67, h * 0.67);
        cairo_move_to(cr, w * 0.67, h * 0.33);
        cairo_line_to(cr, w * 0.33, h * 0.67);
        cairo_stroke(cr);
        return;
    }
    // The inset is the path's distance from the image edge, and a stroke spreads half its width on
    // each side of the path. With bars (width 1, inset 0.5) and panels (width 2, inset 1) the
    // outline meets the edge; buttons and tiles leave half a point. For example, bg_alert.png gets
    // the rectangle (1, 1, 276, 118).
    const double inset = recipe.shape == Shape::Bar ? 0.5 : 1;
    CGContextAddRoundedRectPath(cr, CGRectMake(inset, inset, w - 2 * inset, h - 2 * inset), recipe.radius);
    cairo_set_source_rgb(cr, recipe.fill.r, recipe.fill.g, recipe.fill.b);
    // fill_preserve keeps the path, so the outline is stroked on the same shape, over the fill.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, recipe.line.r, recipe.line.g, recipe.line.b);
    cairo_set_line_width(cr, recipe.shape == Shape::Panel ? 2 : 1);
    cairo_stroke(cr);
}

} // namespace

std::shared_ptr<UIImage> PlaceholderImages::placeholderNamed(std::string_view name) {
    static std::map<std::string, std::shared_ptr<UIImage>, std::less<>> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    auto recipe = recipes().find(name);
    const Recipe chosen
        = recipe != recipes().end() ? recipe->second : Recipe {44, 44, Shape::Tile, kCloud, kInk, 8};
    // The context is not opaque, so the corners outside the rounded shape stay transparent.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(chosen.width, chosen.height), false, 2);
    auto context = UIGraphicsGetCurrentContext();
    draw(context->cairo(), chosen);
    context->commit();
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // Unknown names are cached under their own name too, each with its own tile.
    cache.emplace(std::string(name), image);
    return image;
}

std::shared_ptr<UIImage> PlaceholderImages::imageNamed(std::string_view name) {
    // The placeholder is used only when the bundle lookup yields nothing.
    if (auto image = UIImage::imageNamed(name)) return image;
    return placeholderNamed(name);
}
