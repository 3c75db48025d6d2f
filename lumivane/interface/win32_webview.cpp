#include "lumivane/interface/win32_webview.h"

// The control's events, the document host and the document need the types above.
#include <exdispid.h>
#include <mshtmhst.h>
#include <mshtml.h>
#include <ocidl.h>

#include <utility>

#include "lumivane/base/ascii_case.h"
#include "lumivane/base/log.h"
#include "lumivane/base/os.h"
#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_process.h"

namespace lumivane {
namespace {

template <class T>
using Com = Microsoft::WRL::ComPtr<T>;

// Without this setting the control renders every page as Internet Explorer 7 did.
constexpr DWORD NEWEST_DOCUMENT_MODE = 11001;
constexpr const wchar_t* EMULATION_KEY =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

void check(HRESULT hr, std::string_view what) {
    if (FAILED(hr))
        raise_system_error(what, hr);
}

// Asked for the running executable by its file name, before the engine first loads in the
// process. Where the setting cannot be written the page still shows, in an older mode.
void ask_newest_document_mode() {
    const std::wstring exe = own_exe().filename().wstring();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, EMULATION_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD mode = NEWEST_DOCUMENT_MODE;
    RegSetValueExW(key, exe.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode),
                   sizeof mode);
    RegCloseKey(key);
}

bool ascii_alnum(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

// The scheme of `url` in lower case; "" when it has none.
std::wstring scheme(std::wstring_view url) {
    const std::size_t colon = url.find(L':');
    if (colon == 0 || colon == std::wstring_view::npos)
        return {};
    for (const wchar_t c : url.substr(0, colon))
        if (!ascii_alnum(c) && c != L'+' && c != L'-' && c != L'.')
            return {};
    return ascii_lower(url.substr(0, colon));
}

// "scheme://authority" of `url` in lower case; "" for an address without an authority. The engine
// reads a backslash in a web address as a slash, so it ends the authority too.
std::wstring origin(std::wstring_view url) {
    const std::wstring s = scheme(url);
    if (s.empty() || url.substr(s.size(), 3) != L"://")
        return {};
    return ascii_lower(url.substr(0, url.find_first_of(L"/\\?#", s.size() + 3)));
}

// An event argument, seen through a variant passed by reference.
const VARIANT& value(const VARIANT& arg) {
    return arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal ? *arg.pvarVal : arg;
}

std::wstring text(const VARIANT& arg) {
    const VARIANT& v = value(arg);
    BSTR s = v.vt == VT_BSTR                                         ? v.bstrVal
             : v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal != nullptr ? *v.pbstrVal
                                                                     : nullptr;
    return s ? std::wstring(s, SysStringLen(s)) : std::wstring();
}

IDispatch* dispatch(const VARIANT& arg) {
    const VARIANT& v = value(arg);
    return v.vt == VT_DISPATCH ? v.pdispVal : nullptr;
}

// Why a navigation failed, from the status of its NavigateError event: an HRESULT, or an HTTP
// status of the server's answer.
PageFault fault_of(const VARIANT& arg) {
    const VARIANT& v = value(arg);
    const long status = v.vt == VT_I4                                      ? v.lVal
                        : v.vt == (VT_BYREF | VT_I4) && v.plVal != nullptr ? *v.plVal
                                                                           : 0;
    switch (static_cast<unsigned long>(status)) {
        case 0x80040154:  // REGDB_E_CLASSNOTREG: the page came, and no engine could take it
            return PageFault::no_engine;
        case 0x800C0004:  // INET_E_CANNOT_CONNECT
        case 0x800C0005:  // INET_E_RESOURCE_NOT_FOUND
        case 0x800C0007:  // INET_E_DATA_NOT_AVAILABLE
        case 0x800C0008:  // INET_E_DOWNLOAD_FAILURE
        case 0x800C000B:  // INET_E_CONNECTION_TIMEOUT
            return PageFault::no_answer;
        default:
            return PageFault::other;
    }
}

void cancel(const VARIANT& arg) {
    if (arg.vt == (VT_BYREF | VT_BOOL) && arg.pboolVal)
        *arg.pboolVal = VARIANT_TRUE;
}

// A failure is logged: it must not unwind through the control's frames, and the page stays.
void open_in_browser(const std::wstring& url) {
    try {
        shell_open(url);
    } catch (...) {
        window_log.error("opening the browser failed");
    }
}

// Input types that take no typed text, so that Backspace there would go back.
bool text_input_type(std::wstring_view type) {
    for (const wchar_t* other : {L"button", L"checkbox", L"color", L"file", L"hidden", L"image",
                                 L"radio", L"range", L"reset", L"submit"})
        if (type == other)
            return false;
    return true;
}

}  // namespace

Route route(std::wstring_view url, std::wstring_view home) {
    const std::wstring own = origin(home);
    if (!own.empty() && origin(url) == own)
        return Route::inside;
    const std::wstring s = scheme(url);
    if (s == L"about" || s == L"javascript" || s == L"res")
        return Route::inside;
    if (s == L"http" || s == L"https" || s == L"mailto")
        return Route::browser;
    return Route::refused;
}

bool swallowed_key(UINT vk, bool ctrl, bool alt, bool in_text) {
    switch (vk) {
        case VK_BROWSER_BACK:
        case VK_BROWSER_FORWARD:
        case VK_BROWSER_HOME:
        case VK_BROWSER_SEARCH:
        case VK_BROWSER_FAVORITES:
            return true;
        case VK_BACK:  // back, or forward with Shift
            return !in_text && !ctrl && !alt;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_HOME:
            return alt && !ctrl;
        case 'N':  // a new browser window
        case 'O':  // the dialog that opens an address
        case 'L':
            return ctrl && !alt;  // Ctrl with Alt is AltGr, which types letters
        default:
            return false;
    }
}

namespace {

// An object of ours that the control holds through the interfaces `Interfaces`: counted, and
// ended by its last Release.
template <class... Interfaces>
class Counted : public Interfaces... {
  public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    virtual ~Counted() = default;

    // QueryInterface's answer when the interface asked for is `found` (null: not one of ours).
    HRESULT found(void* found, void** out) {
        if (!out)
            return E_POINTER;
        *out = found;
        if (!found)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

  private:
    ULONG refs_ = 0;  // the first owner counts itself
};

}  // namespace

// Our side of the control: the site it lives in, the frame around it and the host of its
// documents. One object serves every interface, as the control expects.
class WebView::Host final
    : public Counted<IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame, IDocHostUIHandler> {
  public:
    explicit Host(WebView* owner) : owner_(owner) {}

    // After this the control may still call, but reaches nothing of the closed web view.
    void detach() { owner_ = nullptr; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
            return found(static_cast<IOleClientSite*>(this), out);
        if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite))
            return found(static_cast<IOleInPlaceSite*>(this), out);
        if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame))
            return found(static_cast<IOleInPlaceFrame*>(this), out);
        if (IsEqualIID(iid, IID_IDocHostUIHandler))
            return found(static_cast<IDocHostUIHandler*>(this), out);
        return found(nullptr, out);
    }

    // IOleWindow, for the site and the frame alike
    STDMETHODIMP GetWindow(HWND* out) override {
        *out = owner_ ? owner_->parent_ : nullptr;
        return owner_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return owner_ ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* info) override {
        *frame = this;
        AddRef();
        *document = nullptr;
        const RECT area = owner_ ? owner_->area_ : RECT{};
        *position = area;
        *clip = area;
        info->fMDIApp = FALSE;
        info->hwndFrame = owner_ ? GetAncestor(owner_->parent_, GA_ROOT) : nullptr;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT area) override {
        if (owner_ && owner_->in_place_)
            owner_->in_place_->SetObjectRects(area, area);
        return S_OK;
    }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: a frame without menus, tools or status bar
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }  // the frame's and the host's
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostUIHandler
    STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
        return S_OK;  // "shown": the browser's own menu stays away
    }
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override {
        info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_NO3DOUTERBORDER |
                        DOCHOSTUIFLAG_THEME | DOCHOSTUIFLAG_DPI_AWARE |
                        DOCHOSTUIFLAG_DISABLE_HELP_MENU;
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        info->pchHostCss = nullptr;
        info->pchHostNS = nullptr;
        return S_OK;
    }
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override {
        return S_OK;
    }
    STDMETHODIMP HideUI() override { return S_OK; }
    STDMETHODIMP UpdateUI() override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG msg, const GUID*, DWORD) override {
        if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
            return S_FALSE;
        const UINT vk = static_cast<UINT>(msg->wParam);
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        const bool alt = GetKeyState(VK_MENU) < 0;
        const bool in_text = vk == VK_BACK && owner_ && owner_->editing_text();
        return swallowed_key(vk, ctrl, alt, in_text) ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        *key = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetExternal(IDispatch** out) override {
        *out = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
        *out = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override {
        *out = nullptr;
        return S_FALSE;
    }

  private:
    ~Host() override = default;

    WebView* owner_;
};

// The control's events that decide where a navigation goes and whether the page loaded.
class WebView::Events final : public Counted<IDispatch> {
  public:
    explicit Events(WebView* owner) : owner_(owner) {}

    void detach() { owner_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        const bool ours = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
                          IsEqualIID(iid, DIID_DWebBrowserEvents2);
        return found(ours ? static_cast<IDispatch*>(this) : nullptr, out);
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }

    // The arguments come last first: args[0] is an event's last parameter.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        if (!owner_ || !params)
            return S_OK;
        const VARIANT* args = params->rgvarg;
        const UINT n = params->cArgs;
        switch (id) {
            case DISPID_BEFORENAVIGATE2:  // frame, URL, flags, target, post data, headers, cancel
                if (n == 7)
                    before_navigate(dispatch(args[6]), text(args[5]), args[0]);
                break;
            case DISPID_NEWWINDOW3:  // new window, cancel, flags, opener's URL, URL
                if (n == 5) {
                    cancel(args[3]);
                    if (route(text(args[0]), owner_->home_) == Route::browser)
                        open_in_browser(text(args[0]));
                }
                break;
            case DISPID_NEWWINDOW2:  // new window, cancel; only where NewWindow3 is not raised
                if (n == 2)
                    cancel(args[0]);
                break;
            case DISPID_NAVIGATEERROR:  // frame, URL, target, status, cancel
                if (n == 5 && owner_->top_level(dispatch(args[4]))) {
                    cancel(
                        args[0]);  // the engine's error page: the owner shows a notice of its own
                    if (owner_->failed_)
                        owner_->failed_(fault_of(args[1]));
                }
                break;
            default:
                break;
        }
        return S_OK;
    }

  private:
    ~Events() override = default;

    void before_navigate(IDispatch* frame, const std::wstring& url, const VARIANT& cancel_arg) {
        const Route where = route(url, owner_->home_);
        if (where == Route::inside)
            return;
        cancel(cancel_arg);
        // Only the user's own navigation of the page opens the browser, never one of a frame.
        if (where == Route::browser && owner_->top_level(frame))
            open_in_browser(url);
    }

    WebView* owner_;
};

WebView::WebView(HWND parent, const RECT& area, const std::wstring& url,
                 std::function<void(PageFault)> failed, const CLSID& engine)
    : home_(url), failed_(std::move(failed)), parent_(parent), area_(area) {
    try {
        ask_newest_document_mode();
        check(CoCreateInstance(engine, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object_)),
              "creating the web view");
        host_ = new Host(this);
        check(object_->SetClientSite(static_cast<IOleClientSite*>(host_.Get())),
              "giving the web view its site");
        check(object_.As(&browser_), "reaching the web view's browser");
        Com<IUnknown> identity;
        check(object_.As(&identity), "reaching the web view");
        identity_ = identity.Get();

        Com<IConnectionPointContainer> points;
        check(object_.As(&points), "reaching the web view's events");
        check(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &events_point_),
              "reaching the web view's events");
        events_ = new Events(this);
        check(events_point_->Advise(static_cast<IDispatch*>(events_.Get()), &events_cookie_),
              "listening to the web view");

        browser_->put_Silent(VARIANT_TRUE);  // no dialog for a script error
        RECT place = area_;
        check(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                              static_cast<IOleClientSite*>(host_.Get()), 0, parent_, &place),
              "activating the web view");
        check(object_.As(&in_place_), "reaching the active web view");
        object_.As(&active_);
    } catch (...) {
        close();
        throw;
    }

    BSTR address = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    const HRESULT hr = browser_->Navigate(address, nullptr, nullptr, nullptr, nullptr);
    SysFreeString(address);
    if (FAILED(hr) && failed_)
        failed_(PageFault::other);
}

WebView::~WebView() {
    close();
}

void WebView::move(const RECT& area) {
    area_ = area;
    if (in_place_)
        in_place_->SetObjectRects(&area_, &area_);
}

void WebView::focus() {
    if (!object_)
        return;
    RECT place = area_;
    object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(host_.Get()), 0,
                    parent_, &place);
}

bool WebView::translate(MSG& msg) {
    return active_ && active_->TranslateAccelerator(&msg) == S_OK;
}

HWND WebView::hwnd() const {
    HWND out = nullptr;
    if (in_place_)
        in_place_->GetWindow(&out);
    return out;
}

std::wstring WebView::location() const {
    BSTR url = nullptr;
    if (!browser_ || FAILED(browser_->get_LocationURL(&url)) || !url)
        return {};
    std::wstring out(url, SysStringLen(url));
    SysFreeString(url);
    return out;
}

ULONG WebView::close() {
    if (!object_)
        return 0;
    if (browser_)
        browser_->Stop();  // a page still loading
    if (events_point_ && events_cookie_)
        events_point_->Unadvise(events_cookie_);
    events_cookie_ = 0;
    if (in_place_)
        in_place_->InPlaceDeactivate();
    object_->Close(OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
    if (host_)
        host_->detach();
    if (events_)
        events_->detach();
    active_.Reset();
    in_place_.Reset();
    events_point_.Reset();
    browser_.Reset();
    identity_ = nullptr;
    const ULONG left = object_.Reset();
    host_.Reset();
    events_.Reset();
    return left;
}

bool WebView::top_level(IDispatch* frame) const {
    if (!frame || !identity_)
        return false;
    Com<IUnknown> unknown;
    return SUCCEEDED(frame->QueryInterface(IID_PPV_ARGS(&unknown))) && unknown.Get() == identity_;
}

// Whether the keyboard focus is in a text field, an editable element included.
bool WebView::editing_text() const {
    Com<IDispatch> document;
    Com<IHTMLDocument2> html;
    Com<IHTMLElement> element;
    if (!browser_ || FAILED(browser_->get_Document(&document)) || !document ||
        FAILED(document.As(&html)) || FAILED(html->get_activeElement(&element)) || !element)
        return false;
    BSTR tag = nullptr;
    element->get_tagName(&tag);
    const std::wstring name = tag ? ascii_lower(std::wstring_view(tag, SysStringLen(tag))) : L"";
    SysFreeString(tag);
    if (name == L"textarea")
        return true;
    Com<IHTMLInputElement> input;
    if (name == L"input" && SUCCEEDED(element.As(&input))) {
        BSTR type = nullptr;
        input->get_type(&type);
        const std::wstring kind =
            type ? ascii_lower(std::wstring_view(type, SysStringLen(type))) : L"text";
        SysFreeString(type);
        return text_input_type(kind);
    }
    Com<IHTMLElement3> editable;
    VARIANT_BOOL on = VARIANT_FALSE;
    return SUCCEEDED(element.As(&editable)) && SUCCEEDED(editable->get_isContentEditable(&on)) &&
           on == VARIANT_TRUE;
}

}  // namespace lumivane
