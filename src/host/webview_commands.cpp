// plugin:webview|*: opening a window with its webview, and what GTK says about
// the webviews. Every window holds one webview under the window's own label.
#include <cmath>

#include "common/command_args.hpp"
#include "common/json_read.hpp"
#include "common/json_record.hpp"
#include "common/json_writer.hpp"
#include "host/host_commands.hpp"
#include "host/window_options.hpp"

namespace qm::host {
namespace {

// Larger than any screen, small enough for GTK's geometry.
constexpr double kMaxLogicalSize = 100000;

// The optional fields keep "not given" apart from a value, so that create_webview_window can fall
// back on the product name for the title and on WindowConfig's own sizes.
struct WebviewWindowOptions {
    std::string label;
    std::optional<std::string> url, title;
    std::optional<double> width, height, min_width, min_height;
};

// Narrows what read_f64 accepts to 1 through 100000: 0.5 and -3 fail the lower bound, 100001 the
// upper. The range also keeps the later conversion to int from overflowing.
ReadResult<double> read_size(const JsonValue& v) {
    auto d = read_f64(v);
    if (!d) return d;
    // A NaN compares false with both bounds and would pass them, so isfinite has to be asked as
    // well.
    if (!std::isfinite(*d) || *d < 1 || *d > kMaxLogicalSize)
        return invalid_value(v, "a size from 1 to 100000 logical pixels");
    return d;
}

// Only the label must be there. Sizes are read through read_size, so their range is settled here
// and create_webview_window converts them without a check of its own.
ReadResult<WebviewWindowOptions> read_options(const JsonValue& v) {
    WebviewWindowOptions o;
    return RecordReader("WebviewWindowOptions", DuplicateKeys::LastWins)
        .required("label", o.label, read_text)
        .optional("url", o.url, read_text)
        .optional("title", o.title, read_text)
        .optional("width", o.width, read_size)
        .optional("height", o.height, read_size)
        .optional("minWidth", o.min_width, read_size)
        .optional("minHeight", o.min_height, read_size)
        .read(v, o);
}

// Rounds to the nearest whole pixel, halves away from zero: 800.4 gives 800 and 800.5 gives 801.
int logical(double size) { return static_cast<int>(std::lround(size)); }

// Every check comes before create_window and returns on its reject, so a refused call is answered
// once and leaves no window behind.
void create_webview_window(HostCall& c) {
    WebviewWindowOptions o;
    CommandArgs args(c.cmd, c.args);
    args.required("options", o, read_options);
    if (!args) return c.reject(args.error());
    if (!valid_window_label(o.label))
        return c.reject("invalid window label \"" + o.label +
                        "\": a label holds only letters, digits, '-', '/', ':' and '_'");
    if (c.host.find_window(o.label)) return c.reject("a window with the label " + o.label + " already exists");
    std::string url = o.url.value_or("index.html");
    // Serves as a yes/no test here: the config below gets the url as it was given, not the
    // resolved one.
    if (!resolve_page_url(url)) return c.reject("the url " + url + " is not a page of the application");

    WindowConfig config;
    config.label = o.label;
    config.url = url;
    config.title = o.title.value_or(c.host.context().config.product_name);
    if (o.width) config.width = logical(*o.width);
    if (o.height) config.height = logical(*o.height);
    if (o.min_width) config.min_width = logical(*o.min_width);
    if (o.min_height) config.min_height = logical(*o.min_height);
    c.host.create_window(config);
    c.resolve("null");
}

// One window labelled "main" gives [{"label":"main","windowLabel":"main"}]; no windows give an
// empty array.
void get_all_webviews(HostCall& c) {
    JsonWriter out;
    out.begin_array();
    for (HostWindow* w : c.host.windows())
        out.begin_object().key("label").value(w->label).key("windowLabel").value(w->label).end_object();
    out.end_array();
    c.resolve(out.take());
}

// GTK allocates in logical pixels and the answer is in device pixels: x = 10 at scale 2 is sent as
// 20. The allocation is relative to the parent's GdkWindow, not to the screen.
void webview_position(HostCall& c) {
    if (HostWindow* w = c.target()) {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->view));
        JsonWriter out;
        out.begin_object().key("x").value(a.x * scale).key("y").value(a.y * scale).end_object();
        c.resolve(out.take());
    }
}

// Converted as in webview_position: 800 by 600 at scale 2 is answered as 1600 by 1200.
void webview_size(HostCall& c) {
    if (HostWindow* w = c.target()) {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->view));
        JsonWriter out;
        out.begin_object()
            .key("width")
            .value(gtk_widget_get_allocated_width(GTK_WIDGET(w->view)) * scale)
            .key("height")
            .value(gtk_widget_get_allocated_height(GTK_WIDGET(w->view)) * scale)
            .end_object();
        c.resolve(out.take());
    }
}

// Developer tools are never offered to pages (a null route).
constexpr HostRoute kRoutes[] = {
    {"plugin:webview|create_webview_window", &create_webview_window},
    {"plugin:webview|get_all_webviews", &get_all_webviews},
    {"plugin:webview|internal_toggle_devtools", nullptr},
    {"plugin:webview|webview_position", &webview_position},
    {"plugin:webview|webview_size", &webview_size},
};

}  // namespace

// The span points into kRoutes, which has static storage, so it stays valid for the whole run.
std::span<const HostRoute> webview_routes() { return kRoutes; }

}  // namespace qm::host
