// The app window's web view: the system HTML control (the WebBrowser control) hosted in a window
// of ours through a small OLE container of our own. It shows the program's own page and nothing
// else: a link to another site opens in the default browser, other addresses are refused, and the
// browser's context menu and the keys that would navigate away from the page are turned off.
// Making or activating the control raises SystemError with the COM error; a page that does not
// load is reported to the owner instead, which shows its own notice.
// For the one thread that made the window, which must have called OleInitialize.
#pragma once

#include <windows.h>
// The WebBrowser control's interfaces need the types of windows.h.
#include <exdisp.h>
#include <wrl/client.h>

#include <functional>
#include <string>
#include <string_view>

namespace lumivane {

// What becomes of a navigation, given the page's own address `home`.
enum class Route {
    inside,   // the page's own site (scheme, host and port) or the engine's own pages
    browser,  // a web or mail address elsewhere: the default browser's business
    refused,  // anything else: files, other programs' protocols
};
Route route(std::wstring_view url, std::wstring_view home);

// Whether the key `vk`, pressed with Ctrl or Alt as given, is kept from the control because it
// would navigate away from the page (Backspace goes back unless the focus is in a text field).
bool swallowed_key(UINT vk, bool ctrl, bool alt, bool in_text);

// Why the page cannot be shown.
enum class PageFault {
    no_engine,  // its server answered, but the control has no HTML engine to show it with (Wine)
    no_answer,  // nothing answered at its address
    other,      // an error answer of its server, or a failure of the control's own
};

class WebView {
  public:
    // Makes the control `engine` in `parent`, covering `area` of its client area, activates it in
    // place and starts loading `url`. `failed` is called with the reason when the page cannot be
    // loaded.
    WebView(HWND parent, const RECT& area, const std::wstring& url,
            std::function<void(PageFault)> failed, const CLSID& engine = CLSID_WebBrowser);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;
    ~WebView();

    // Gives the control a new place in the parent's client area.
    void move(const RECT& area);

    // Hands the keyboard focus to the page.
    void focus();

    // Lets the control act on a key message before it is dispatched; true when it did.
    bool translate(MSG& msg);

    // The control's own window (class "Shell Embedding").
    HWND hwnd() const;

    // The address the control shows or is loading.
    std::wstring location() const;

    // The control itself, to drive it as its user would; null once closed.
    IWebBrowser2* browser() const { return browser_.Get(); }

    // Stops loading, takes the control down and drops every reference to it. Gives what the
    // control's last Release returned: 0 when nothing else holds it. Later calls give 0.
    ULONG close();

  private:
    class Host;
    class Events;

    template <class T>
    using Com = Microsoft::WRL::ComPtr<T>;

    bool top_level(IDispatch* frame) const;
    bool editing_text() const;

    std::wstring home_;
    std::function<void(PageFault)> failed_;
    HWND parent_;
    RECT area_;
    Com<Host> host_;
    Com<Events> events_;
    Com<IOleObject> object_;
    Com<IWebBrowser2> browser_;
    Com<IConnectionPoint> events_point_;
    DWORD events_cookie_ = 0;
    Com<IOleInPlaceObject> in_place_;
    Com<IOleInPlaceActiveObject> active_;
    IUnknown* identity_ = nullptr;  // the control's own IUnknown, not counted: object_ holds it
};

}  // namespace lumivane
