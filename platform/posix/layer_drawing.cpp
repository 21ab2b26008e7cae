// The layer's drawing: device contexts over a window's pixels, the stock pen and brushes, and
// the few shapes the project draws.
#include "layer_window_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace layer::detail {
namespace {

struct StockObject {
    int index;
    HGDIOBJ handle;
    bool pen;
    COLORREF colour;
};

HGDIOBJ StockHandle(std::uintptr_t value) {
    return reinterpret_cast<HGDIOBJ>(value);
}

const StockObject kStockObjects[] = {
    {WHITE_BRUSH, StockHandle(0x01900010), false, RGB(255, 255, 255)},
    {BLACK_BRUSH, StockHandle(0x01900014), false, RGB(0, 0, 0)},
    {BLACK_PEN, StockHandle(0x01b00018), true, RGB(0, 0, 0)},
};

const StockObject* FindObject(HGDIOBJ handle) {
    for (const StockObject& object : kStockObjects) {
        if (object.handle == handle)
            return &object;
    }
    return nullptr;
}

const StockObject& Stock(int index) {
    for (const StockObject& object : kStockObjects) {
        if (object.index == index)
            return object;
    }
    std::abort();
}

struct DeviceContext {
    HWND window = nullptr;
    RECT clip{};
    const StockObject* pen = nullptr;
    const StockObject* brush = nullptr;
};

// Like window handles, DC handles are never handed out twice.
constexpr std::uintptr_t kFirstDC = 0x01010010;
constexpr std::uintptr_t kDCStep = 4;

struct Drawing {
    std::map<std::uintptr_t, DeviceContext> dcs;
    std::uintptr_t nextDC = kFirstDC;
};

Drawing& TheDrawing() {
    static Drawing drawing;
    return drawing;
}

DeviceContext* FindDC(HDC dc) {
    auto& dcs = TheDrawing().dcs;
    const auto it = dcs.find(reinterpret_cast<std::uintptr_t>(dc));
    return it == dcs.end() ? nullptr : &it->second;
}

// Where a DC may draw now: its clip within the window's current client area.
struct Canvas {
    Window* window = nullptr;
    RECT area{};

    explicit Canvas(const DeviceContext& dc) : window(LookUpWindow(dc.window)) {
        if (window != nullptr)
            area = Intersection(dc.clip, RECT{0, 0, window->pixelWidth, window->pixelHeight});
    }
    bool valid() const { return window != nullptr; }
    void Plot(long x, long y, COLORREF colour) {
        if (x >= area.left && x < area.right && y >= area.top && y < area.bottom)
            window->pixels[static_cast<std::size_t>(y) * window->pixelWidth + x] = colour;
    }
    void Span(long y, long fromX, long toX, COLORREF colour) {
        for (long x = fromX; x < toX; ++x)
            Plot(x, y, colour);
    }
};

// Every pixel of the line from `from` towards `to`, without `to` itself, as LineTo draws.
void DrawLine(Canvas& canvas, POINT from, POINT to, COLORREF colour) {
    long x = from.x;
    long y = from.y;
    const long dx = std::labs(static_cast<long>(to.x) - x);
    const long dy = -std::labs(static_cast<long>(to.y) - y);
    const long stepX = from.x < to.x ? 1 : -1;
    const long stepY = from.y < to.y ? 1 : -1;
    long error = dx + dy;
    while (x != to.x || y != to.y) {
        canvas.Plot(x, y, colour);
        const long twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

// The alternate-mode fill. A pixel stands for the point at its whole coordinates; on each row
// the points between the 1st and 2nd crossing of the outline are inside, those between the 3rd
// and 4th, and so on. A point on a crossing counts for the span it opens, so a polygon takes in
// its left and top sides and leaves out its right and bottom ones.
void FillPolygon(Canvas& canvas, const POINT* points, int count, COLORREF colour) {
    std::vector<double> crossings;
    for (long y = canvas.area.top; y < canvas.area.bottom; ++y) {
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const POINT a = points[i];
            const POINT b = points[(i + 1) % count];
            if (a.y == b.y || y < std::min(a.y, b.y) || y >= std::max(a.y, b.y))
                continue;
            crossings.push_back(a.x + static_cast<double>(y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            const long from = static_cast<long>(std::ceil(crossings[i]));
            const long to = static_cast<long>(std::ceil(crossings[i + 1]));
            canvas.Span(y, std::max<long>(from, canvas.area.left),
                        std::min<long>(to, canvas.area.right), colour);
        }
    }
}

} // namespace

void ResizePixels(Window& window) {
    const int width = Width(window.rect);
    const int height = Height(window.rect);
    std::vector<COLORREF> pixels(static_cast<std::size_t>(width) * height, kUnpaintedColour);
    for (int y = 0; y < std::min(height, window.pixelHeight); ++y) {
        for (int x = 0; x < std::min(width, window.pixelWidth); ++x)
            pixels[static_cast<std::size_t>(y) * width + x] =
                window.pixels[static_cast<std::size_t>(y) * window.pixelWidth + x];
    }
    window.pixels = std::move(pixels);
    window.pixelWidth = width;
    window.pixelHeight = height;
}

HDC MakeDC(HWND window, const RECT& clip) {
    Drawing& drawing = TheDrawing();
    const std::uintptr_t key = drawing.nextDC;
    drawing.nextDC += kDCStep;
    drawing.dcs.emplace(key, DeviceContext{window, clip, &Stock(BLACK_PEN), &Stock(WHITE_BRUSH)});
    return reinterpret_cast<HDC>(key);
}

bool DropDC(HDC dc) {
    return TheDrawing().dcs.erase(reinterpret_cast<std::uintptr_t>(dc)) == 1;
}

void DropDCsOf(HWND window) {
    std::erase_if(TheDrawing().dcs,
                  [window](const auto& item) { return item.second.window == window; });
}

void ResetDrawing() {
    TheDrawing().dcs.clear();
}

} // namespace layer::detail

using namespace layer::detail;

HGDIOBJ GetStockObject(int object) {
    for (const StockObject& stock : kStockObjects) {
        if (stock.index == object)
            return stock.handle;
    }
    return nullptr;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DeviceContext* context = FindDC(dc);
    const StockObject* selected = FindObject(object);
    if (context == nullptr || selected == nullptr)
        return nullptr;
    const StockObject*& slot = selected->pen ? context->pen : context->brush;
    const HGDIOBJ previous = slot->handle;
    slot = selected;
    return previous;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    const DeviceContext* context = FindDC(dc);
    if (context == nullptr)
        return FALSE;
    Canvas canvas(*context);
    if (!canvas.valid())
        return FALSE;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    for (long y = top + 1; y < bottom - 1; ++y)
        canvas.Span(y, left + 1, right - 1, context->brush->colour);
    const COLORREF pen = context->pen->colour;
    canvas.Span(top, left, right, pen);
    canvas.Span(bottom - 1, left, right, pen);
    for (long y = top; y < bottom; ++y) {
        canvas.Plot(left, y, pen);
        canvas.Plot(right - 1, y, pen);
    }
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    const DeviceContext* context = FindDC(dc);
    if (context == nullptr || points == nullptr || count < 2)
        return FALSE;
    Canvas canvas(*context);
    if (!canvas.valid())
        return FALSE;
    FillPolygon(canvas, points, count, context->brush->colour);
    for (int i = 0; i < count; ++i)
        DrawLine(canvas, points[i], points[(i + 1) % count], context->pen->colour);
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    const DeviceContext* context = FindDC(dc);
    const StockObject* fill = FindObject(brush);
    if (context == nullptr || rect == nullptr || fill == nullptr || fill->pen)
        return 0;
    Canvas canvas(*context);
    if (!canvas.valid())
        return 0;
    for (long y = rect->top; y < rect->bottom; ++y)
        canvas.Span(y, rect->left, rect->right, fill->colour);
    return 1;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    const DeviceContext* context = FindDC(dc);
    if (context == nullptr)
        return CLR_INVALID;
    const Canvas canvas(*context);
    if (!canvas.valid() || x < canvas.area.left || x >= canvas.area.right || y < canvas.area.top ||
        y >= canvas.area.bottom)
        return CLR_INVALID;
    return canvas.window->pixels[static_cast<std::size_t>(y) * canvas.window->pixelWidth + x];
}

namespace layer {

COLORREF WindowPixel(HWND handle, int x, int y) {
    const Window* window = LookUpWindow(handle);
    if (window == nullptr || x < 0 || y < 0 || x >= window->pixelWidth || y >= window->pixelHeight)
        return CLR_INVALID;
    return window->pixels[static_cast<std::size_t>(y) * window->pixelWidth + x];
}

} // namespace layer
