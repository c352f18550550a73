// A C++ client of the registered tallowen.dll: the type library's description
// of _extend, calls through the function table by slot number, late-bound
// calls through IDispatch, error information, odd arguments, per-thread state
// and the module's unload count. Runs under Wine in the prefix that the COM
// test driver prepared (TALLOWEN_COM_WORK, TALLOWEN_COM_DLL,
// TALLOWEN_BOARD_DOMAIN).
#include <windows.h>

#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_resources.h"
#include "tallowen_h.h"

namespace {

// Each byte is widened on its own, so only ASCII values come through intact; an unset variable
// gives the empty text.
std::wstring Env(const char* name) {
  const char* value = std::getenv(name);
  std::string s = value == nullptr ? "" : value;
  return std::wstring(s.begin(), s.end());
}

using tallowen::Arguments;
using tallowen::Bstr;
using tallowen::Handle;
using tallowen::Variant;
template <class T>
using Ref = tallowen::ComRef<T>;

// Every test, and every thread a test starts, enters a single-threaded apartment; CoUninitialize
// runs when the Apartment goes.
struct Apartment {
  Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Apartment() { CoUninitialize(); }
};

// Calls member slot (1 = ChangeAgent ... 15 = ReturnURL) through the raw
// function table: the seven IDispatch slots come first.
template <class... A>
HRESULT CallSlot(IUnknown* object, int slot, A... args) {
  using Function = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, A...);
  // The first pointer-sized word of a COM object points to its function table. Slots 0 to 2 are
  // IUnknown's and 3 to 6 IDispatch's, so member 1 sits at index 7 and URLList (7) at index 13.
  void** table = *reinterpret_cast<void***>(object);
  // The object goes first as the this pointer. There is no coercion here, so each argument must
  // already have the member's declared type: long for Convert's window, short* for Charset.
  return reinterpret_cast<Function>(table[6 + slot])(object, args...);
}

// The text URLList gives for index 0.
std::wstring Pattern() {
  return L"http://*." + Env("TALLOWEN_BOARD_DOMAIN") + L"/*";
}

std::wstring Work(const std::wstring& name) {
  return Env("TALLOWEN_COM_WORK") + L"\\" + name;
}

// A fresh copy of the thread list fixture, for one conversion.
std::wstring ThreadListCopy(const std::wstring& name) {
  const std::wstring path = Work(name);
  // FALSE lets the copy overwrite an earlier one, so each conversion starts from the untouched
  // fixture.
  CopyFileW(Work(L"subback.html").c_str(), path.c_str(), FALSE);
  return path;
}

// OutVoid releases any object held before, so a reused Ref never leaks.
void CreateExtend(Ref<IUnknown>& object) {
  ASSERT_EQ(
      CoCreateInstance(CLSID_extend, nullptr, CLSCTX_INPROC_SERVER, IID__extend, object.OutVoid()),
      S_OK);
}

std::wstring ErrorDescription(std::wstring* source = nullptr) {
  Ref<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so this should be read right
  // after the failing call, on the same thread.
  if (GetErrorInfo(0, info.Out()) != S_OK) return L"<no error info>";
  Bstr description;
  info->GetDescription(description.Out());
  if (source != nullptr) {
    Bstr s;
    info->GetSource(s.Out());
    *source = s.WideText();
  }
  return description.WideText();
}

class ComClient : public ::testing::Test {
 protected:
  Apartment apartment_;
};

// One row per member, in slot order: the type info test compares GetFuncDesc(i) with row i.
struct MemberRow {
  const wchar_t* name;
  MEMBERID id;
  INVOKEKIND kind;
  int slot;
  int params;  // with the result parameter
  VARTYPE result;
};

const MemberRow kMembers[] = {
    {L"ChangeAgent", 0x60030009, INVOKE_FUNC, 1, 4, VT_BSTR},
    {L"ChangeURL", 0x6003000A, INVOKE_FUNC, 2, 2, VT_BSTR},
    {L"Convert", 0x6003000B, INVOKE_FUNC, 3, 7, VT_I4},
    {L"Setup", 0x6003000C, INVOKE_FUNC, 4, 1, VT_EMPTY},
    {L"HelpFile", 0x68030008, INVOKE_PROPERTYGET, 5, 1, VT_VARIANT},
    {L"ShowForm", 0x6003000D, INVOKE_FUNC, 6, 5, VT_BOOL},
    {L"URLList", 0x6003000E, INVOKE_FUNC, 7, 2, VT_BSTR},
    {L"Version", 0x68030007, INVOKE_PROPERTYGET, 8, 1, VT_BSTR},
    {L"Charset", 0x68030006, INVOKE_PROPERTYGET, 9, 1, VT_I2},
    {L"IsShowForm", 0x68030005, INVOKE_PROPERTYGET, 10, 1, VT_VARIANT},
    {L"ContentType", 0x68030004, INVOKE_PROPERTYGET, 11, 1, VT_BSTR},
    {L"SendTextData", 0x68030003, INVOKE_PROPERTYGET, 12, 1, VT_BSTR},
    {L"FormActionURL", 0x68030002, INVOKE_PROPERTYGET, 13, 1, VT_BSTR},
    {L"PageTitle", 0x68030001, INVOKE_PROPERTYGET, 14, 1, VT_BSTR},
    {L"ReturnURL", 0x68030000, INVOKE_PROPERTYGET, 15, 1, VT_BSTR},
};

TEST_F(ComClient, RegisteredTypeLibraryDescribesEveryMemberInSlotOrder) {
  Ref<ITypeLib> library;
  // Version 1.1 of the registered library; the help file is compared only by its name after the
  // last backslash.
  ASSERT_EQ(LoadRegTypeLib(LIBID_tallowen, 1, 1, 0, library.Out()), S_OK);
  TLIBATTR* libraryAttributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&libraryAttributes), S_OK);
  EXPECT_EQ(libraryAttributes->wMajorVerNum, 1);
  EXPECT_EQ(libraryAttributes->wMinorVerNum, 1);
  library->ReleaseTLibAttr(libraryAttributes);
  Bstr name, helpFile;
  ASSERT_EQ(library->GetDocumentation(-1, name.Out(), nullptr, nullptr, helpFile.Out()), S_OK);
  EXPECT_EQ(name.WideText(), L"tallowen");
  EXPECT_EQ(helpFile.WideText().substr(helpFile.WideText().rfind(L'\\') + 1), L"tallowen.chm");

  Ref<ITypeInfo> dispatch;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID__extend, dispatch.Out()), S_OK);
  HREFTYPE vtableRef = 0;
  // Index -1 on a dual interface's dispatch type info gives the function-table interface, whose
  // FUNCDESCs carry oVft.
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(-1, &vtableRef), S_OK);
  Ref<ITypeInfo> info;
  ASSERT_EQ(dispatch->GetRefTypeInfo(vtableRef, info.Out()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
  const WORD flags = TYPEFLAG_FDUAL | TYPEFLAG_FHIDDEN | TYPEFLAG_FNONEXTENSIBLE |
                     TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
  // Only these flags are required; other flags may also be set.
  EXPECT_EQ(attributes->wTypeFlags & flags, flags);
  ASSERT_EQ(attributes->cFuncs, 15);
  info->ReleaseTypeAttr(attributes);

  for (UINT i = 0; i < 15; ++i) {
    const MemberRow& row = kMembers[i];
    SCOPED_TRACE(::testing::Message() << "slot " << row.slot);
    FUNCDESC* function = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
    Bstr memberName;
    UINT count = 0;
    info->GetNames(function->memid, memberName.Out(), 1, &count);
    EXPECT_EQ(memberName.WideText(), row.name);
    EXPECT_EQ(function->memid, row.id);
    EXPECT_EQ(function->invkind, row.kind);
    // oVft is a byte offset: slot 1 is 7 × 8 = 56 on 64-bit builds and 28 on 32-bit ones.
    EXPECT_EQ(function->oVft, static_cast<SHORT>((6 + row.slot) * sizeof(void*)));
    // The count includes the result parameter: Convert's 7 are the six inputs and the result
    // pointer that CallSlot passes.
    EXPECT_EQ(function->cParams, row.params);
    const ELEMDESC& last = function->lprgelemdescParam[function->cParams - 1];
    if (row.result == VT_EMPTY) {
      EXPECT_EQ(last.tdesc.vt, VT_I4);  // Setup's FwHwnd, no result
    } else {
      // A result parameter is a pointer to the result type, so the pointed-to type is compared.
      EXPECT_TRUE(last.paramdesc.wParamFlags & PARAMFLAG_FRETVAL);
      ASSERT_EQ(last.tdesc.vt, VT_PTR);
      EXPECT_EQ(last.tdesc.lptdesc->vt, row.result);
    }
    info->ReleaseFuncDesc(function);
  }
}

TEST_F(ComClient, URLListIndexIsInAndOut) {
  Ref<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(LIBID_tallowen, 1, 1, 0, library.Out()), S_OK);
  Ref<ITypeInfo> info;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID__extend, info.Out()), S_OK);
  MEMBERID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"URLList");
  ASSERT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK);
  EXPECT_EQ(id, 0x6003000E);
}

TEST_F(ComClient, FunctionTableAnswersInSlotOrder) {
  Ref<IUnknown> o;
  CreateExtend(o);
  const std::wstring domain = Env("TALLOWEN_BOARD_DOMAIN");
  const std::wstring host = L"http://news." + domain;

  // An empty page URL, a dat URL and an agent: the result puts the given agent in parentheses
  // after a fixed prefix.
  Bstr url(L""), datUrl(host + L"/news/dat/1100000000.dat"), agent(L"Monazilla/1.00"), agentOut;
  ASSERT_EQ(CallSlot(o.Get(), 1, url.Get(), datUrl.Get(), agent.Get(), agentOut.Out()), S_OK);
  EXPECT_EQ(agentOut.WideText(), L"Monazilla/1.00 (Monazilla/1.00)");

  Bstr page(host + L"/test/read.cgi/news/1100000000/"), dat;
  // The page URL of a thread comes back as its dat URL.
  ASSERT_EQ(CallSlot(o.Get(), 2, page.Get(), dat.Out()), S_OK);
  EXPECT_EQ(dat.WideText(), host + L"/news/dat/1100000000.dat");

  Variant help;
  // HelpFile is a VARIANT holding a BSTR: the help file beside the registered DLL.
  ASSERT_EQ(CallSlot(o.Get(), 5, help.Out()), S_OK);
  ASSERT_EQ(help->vt, VT_BSTR);
  const std::wstring dll = Env("TALLOWEN_COM_DLL");
  EXPECT_EQ(std::wstring(help->bstrVal), dll.substr(0, dll.rfind(L'\\')) + L"\\tallowen.chm");

  struct IndexCase {
    long index;
    HRESULT hr;
    std::wstring entry;
  };
  // Indexes 0 to 10 succeed, only 0 naming a pattern; 11 and -1 fail with 0x800A0009 and leave the
  // output empty.
  const IndexCase indexes[] = {{0, S_OK, Pattern()},
                               {1, S_OK, L""},
                               {10, S_OK, L""},
                               {11, HRESULT(0x800A0009), L""},
                               {-1, HRESULT(0x800A0009), L""}};
  for (const IndexCase& c : indexes) {
    long index = c.index;
    Bstr entry;
    EXPECT_EQ(CallSlot(o.Get(), 7, &index, entry.Out()), c.hr) << c.index;
    EXPECT_EQ(entry.WideText(), c.entry) << c.index;
    // The index goes by pointer but comes back unchanged.
    EXPECT_EQ(index, c.index);
  }

  Bstr version;
  ASSERT_EQ(CallSlot(o.Get(), 8, version.Out()), S_OK);
  EXPECT_EQ(version.WideText(), L"1.3.213");

  Variant shown;
  // Before any ShowForm, IsShowForm is a VT_BOOL holding VARIANT_FALSE.
  ASSERT_EQ(CallSlot(o.Get(), 10, shown.Out()), S_OK);
  EXPECT_EQ(shown->vt, VT_BOOL);
  EXPECT_EQ(shown->boolVal, VARIANT_FALSE);

  // A thread list conversion through slot 3 sets Charset (slot 9) and PageTitle (slot 14).
  Bstr file(ThreadListCopy(L"slots.html")), list(host + L"/news/subback.html"), empty(L"");
  // Seeded with -1 so that a call that never writes the result cannot pass as 0.
  long result = -1;
  // Arguments: window 4660 by value, the file, the list URL twice, two empty texts and the result
  // pointer.
  ASSERT_EQ(CallSlot(o.Get(), 3, 4660L, file.Get(), list.Get(), list.Get(), empty.Get(),
                     empty.Get(), &result),
            S_OK);
  EXPECT_EQ(result, 0);
  short charset = 0;
  ASSERT_EQ(CallSlot(o.Get(), 9, &charset), S_OK);
  EXPECT_EQ(charset, 1);
  // Each remaining property must answer; only PageTitle's text is compared.
  for (int slot : {11, 12, 13, 14, 15}) {
    Bstr text;
    EXPECT_EQ(CallSlot(o.Get(), slot, text.Out()), S_OK) << slot;
    if (slot == 14) {
      EXPECT_EQ(text.WideText(),
                L"\x30cb\x30e5\x30fc\x30b9\x901f\x5831\xff20\x30b9\x30ec\x30c3"
                L"\x30c9\x4e00\x89a7");  // ニュース速報＠スレッド一覧
    }
  }
}

TEST_F(ComClient, FailuresCarryErrorInformation) {
  Ref<IUnknown> o;
  CreateExtend(o);
  Ref<ISupportErrorInfo> support;
  ASSERT_EQ(o->QueryInterface(IID_ISupportErrorInfo, support.OutVoid()), S_OK);
  // S_OK means the object sets error information for failures of its own interface.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__extend), S_OK);

  struct FailureCase {
    const wchar_t* file;
    HRESULT hr;
    const wchar_t* description;
  };
  // A null file name and a missing file fail with different numbers; both carry the same source.
  const FailureCase cases[] = {
      {nullptr, HRESULT(0x800A0034), L"Bad file name or number"},
      {L"Z:\\no\\such\\file.dat", HRESULT(0x800A0035), L"File not found"},
  };
  for (const FailureCase& c : cases) {
    // Bstr() is a null BSTR, not an empty one, so the first case passes no file name at all.
    const Bstr file = c.file == nullptr ? Bstr() : Bstr(std::wstring_view(c.file));
    long result = -1;
    EXPECT_EQ(CallSlot(o.Get(), 3, 0L, file.Get(), BSTR(nullptr), BSTR(nullptr), BSTR(nullptr),
                       BSTR(nullptr), &result),
              c.hr);
    std::wstring source;
    EXPECT_EQ(ErrorDescription(&source), c.description);
    EXPECT_EQ(source, L"tallowen.extend");
  }
}

TEST_F(ComClient, NullAndHugeTexts) {
  Ref<IUnknown> o;
  CreateExtend(o);
  Bstr changed, agent;
  // A null BSTR counts as empty text: the result is the empty text, not a failure.
  ASSERT_EQ(CallSlot(o.Get(), 2, BSTR(nullptr), changed.Out()), S_OK);
  EXPECT_EQ(changed.WideText(), L"");
  ASSERT_EQ(CallSlot(o.Get(), 1, BSTR(nullptr), BSTR(nullptr), BSTR(nullptr), agent.Out()), S_OK);
  EXPECT_EQ(agent.WideText(), L"");

  // A page URL far longer than any 16-bit position: the parse gives up and
  // the URL comes back unchanged.
  const std::wstring huge = L"http://news." + Env("TALLOWEN_BOARD_DOMAIN") +
                            L"/test/read.cgi/news/" + std::wstring(4000000, L'1') + L"/";
  Bstr hugeUrl(huge), hugeOut;
  ASSERT_EQ(CallSlot(o.Get(), 2, hugeUrl.Get(), hugeOut.Out()), S_OK);
  EXPECT_EQ(hugeOut.WideText(), huge);

  // An agent of four million characters comes back whole, wrapped like the short one.
  const std::wstring longAgent = L"Monazilla " + std::wstring(4000000, L'x');
  Bstr datUrl(L"http://news." + Env("TALLOWEN_BOARD_DOMAIN") + L"/a/dat/1.dat");
  Bstr longAgentIn(longAgent), wrapped;
  ASSERT_EQ(CallSlot(o.Get(), 1, BSTR(nullptr), datUrl.Get(), longAgentIn.Get(), wrapped.Out()),
            S_OK);
  EXPECT_EQ(wrapped.WideText(), L"Monazilla/1.00 (" + longAgent + L")");
}

// result.Out() clears any earlier value first; Params gives the arguments last first, as Invoke
// takes them.
HRESULT InvokeURLList(IDispatch* d, Arguments& args, Variant& result, EXCEPINFO& exception,
                      UINT& argError) {
  DISPPARAMS params = args.Params();
  return d->Invoke(0x6003000E, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                   result.Out(), &exception, &argError);
}

TEST_F(ComClient, DispatchByNameCoercesArguments) {
  Ref<IDispatch> d;
  ASSERT_EQ(
      CoCreateInstance(CLSID_extend, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, d.OutVoid()),
      S_OK);
  for (const MemberRow& row : kMembers) {
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(row.name);
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, row.id) << row.name;
  }
  DISPID unknown = 0;
  LPOLESTR bad = const_cast<LPOLESTR>(L"NoSuchMember");
  // A name the object does not have fails at lookup, before any Invoke.
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &bad, 1, LOCALE_USER_DEFAULT, &unknown), DISP_E_UNKNOWNNAME);

  // Index by value, by reference to a variant (a script variable) of another
  // integer type, and as text that reads as a number.
  Variant inner;
  // A 16-bit variable passed by reference, where the member takes a long, so the call must coerce
  // through the reference.
  inner->vt = VT_I2;
  inner->iVal = 0;
  const Bstr zero(L"0");
  // The same index three ways: a long by value, a VARIANT* by reference and the text "0".
  Arguments byValue(LONG{0}), byReference(inner.Get()), asText(zero.Get());
  for (Arguments* args : {&byValue, &byReference, &asText}) {
    Variant result;
    EXCEPINFO exception{};
    UINT argError = 0;
    EXPECT_EQ(InvokeURLList(d.Get(), *args, result, exception, argError), S_OK);
    ASSERT_EQ(result->vt, VT_BSTR);
    EXPECT_EQ(std::wstring(result->bstrVal), Pattern());
  }
  // Coercion reads the referenced variable without writing back into it.
  EXPECT_EQ(inner->vt, VT_I2);  // the variable keeps its type and value
  EXPECT_EQ(inner->iVal, 0);

  // Text that is no number, directly and behind a reference.
  Variant textVariable;
  textVariable->vt = VT_BSTR;
  // After Detach the VARIANT owns the text and frees it when cleared; the text arguments at the
  // next line only borrow the same BSTR.
  textVariable->bstrVal = Bstr(std::wstring_view(L"abc")).Detach();  // the variant owns it
  Arguments text(textVariable->bstrVal), textRef(textVariable.Get());
  for (Arguments* args : {&text, &textRef}) {
    Variant result;
    EXCEPINFO exception{};
    // Seeded with 7 so the check below shows the position was written.
    UINT argError = 7;
    EXPECT_EQ(InvokeURLList(d.Get(), *args, result, exception, argError), DISP_E_TYPEMISMATCH);
    // The coercion of a referenced variable names the argument it refused.
    if (args == &textRef) {
      EXPECT_EQ(argError, 0u);
    }
  }

  // A member's failure comes back as a dispatch exception with its number.
  Arguments eleven(LONG{11});
  Variant result;
  EXCEPINFO exception{};
  UINT argError = 0;
  // The member's own failure comes back as DISP_E_EXCEPTION, its number in scode and its texts in
  // the EXCEPINFO.
  EXPECT_EQ(InvokeURLList(d.Get(), eleven, result, exception, argError), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, HRESULT(0x800A0009));
  // Adopt takes over each BSTR the callee handed out, so all three are freed; the help file is
  // taken only to be freed.
  const Bstr description = Bstr::Adopt(exception.bstrDescription);
  const Bstr source = Bstr::Adopt(exception.bstrSource);
  const Bstr helpFile = Bstr::Adopt(exception.bstrHelpFile);
  EXPECT_EQ(description.WideText(), L"Subscript out of range");
  EXPECT_EQ(source.WideText(), L"tallowen.extend");

  // A property get with no arguments; the exception and argument-error pointers may be null.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant version;
  ASSERT_EQ(d->Invoke(0x68030007, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                      version.Out(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(std::wstring(version->bstrVal), L"1.3.213");
}

// Reads Charset and PageTitle of a new object on the calling thread.
void ReadState(short& charset, std::wstring& title) {
  Ref<IUnknown> o;
  CreateExtend(o);
  CallSlot(o.Get(), 9, &charset);
  Bstr t;
  CallSlot(o.Get(), 14, t.Out());
  title = t.WideText();
}

// The first thread converts with one object and then reads from a new object on the same thread,
// which must see the conversion, so the state is kept per thread. The joins order the threads, and
// the second thread sees only the defaults.
TEST_F(ComClient, EachApartmentThreadHasItsOwnState) {
  short firstCharset = -1, secondCharset = -1;
  std::wstring firstTitle, secondTitle;
  long result = -1;
  std::thread first([&] {
    Apartment apartment;
    Ref<IUnknown> o;
    CreateExtend(o);
    Bstr file(ThreadListCopy(L"thread1.html"));
    Bstr list(L"http://news." + Env("TALLOWEN_BOARD_DOMAIN") + L"/news/subback.html"), e(L"");
    CallSlot(o.Get(), 3, 0L, file.Get(), list.Get(), list.Get(), e.Get(), e.Get(), &result);
    ReadState(firstCharset, firstTitle);
  });
  first.join();
  std::thread second([&] {
    Apartment apartment;
    ReadState(secondCharset, secondTitle);
  });
  second.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(firstCharset, 1);
  EXPECT_FALSE(firstTitle.empty());
  EXPECT_EQ(secondCharset, 0);
  EXPECT_EQ(secondTitle, L"");
}

// Every line of a UTF-8 log file.
std::vector<std::wstring> LogLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  // Write sharing lets the file open while the host may still hold it for writing.
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.Valid()) return lines;
  // One ReadFile of at most 65536 bytes; a longer log is cut.
  std::string bytes(1 << 16, '\0');
  DWORD read = 0;
  ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  std::wstring text(read, L'\0');
  // UTF-8 never gives more UTF-16 units than it has bytes, so read units of room always suffice.
  text.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, bytes.data(), static_cast<int>(read), text.data(), static_cast<int>(read))));
  // Only lines ended by "\r\n" are kept; a last line without it is dropped.
  for (std::size_t from = 0, end; (end = text.find(L"\r\n", from)) != std::wstring::npos;
       from = end + 2) {
    lines.push_back(text.substr(from, end - from));
  }
  return lines;
}

// Adds the caller's variable to args, by reference or as a copy of its value.
template <class T>
void AddPassed(Arguments& args, T& variable, bool byReference) {
  // By reference the pointer is added, marked VT_BYREF; otherwise a copy of the value.
  if (byReference) {
    args.Add(&variable);
  } else {
    args.Add(variable);
  }
}

// The stand-in host is as strict as the real one, so that the conversion tests
// prove what the component passes: RequestURL refuses a window, URL or file
// passed by value with a type mismatch, and its log records every call.
TEST_F(ComClient, StandInHostRefusesRequestURLArgumentsByValue) {
  CLSID clsid;
  // The test host's class, found by its ProgID and created in process like the component.
  ASSERT_EQ(CLSIDFromProgID(L"corbelix.lumbrix", &clsid), S_OK);
  Ref<IDispatch> browser;
  ASSERT_EQ(
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, browser.OutVoid()),
      S_OK);
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"RequestURL");
  ASSERT_EQ(browser->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  const std::wstring log = Work(L"strict.log");
  DeleteFileW(log.c_str());
  // The host is loaded in this process, so the variable set here reaches it.
  SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_LOG", log.c_str());

  // Nothing listens on the discard port: an accepted call fails its download.
  const std::wstring target = L"http://127.0.0.1:9/list";
  const std::wstring path = Work(L"strict.tmp");
  struct ByValueCase {
    bool windowByValue, urlByValue, fileByValue;
    HRESULT hr;
  };
  const ByValueCase cases[] = {
      {false, false, false, S_OK},
      {true, false, false, DISP_E_TYPEMISMATCH},
      {false, true, false, DISP_E_TYPEMISMATCH},
      {false, false, true, DISP_E_TYPEMISMATCH},
  };
  std::vector<std::wstring> want;
  for (const ByValueCase& c : cases) {
    LONG window = 4660;
    Bstr url(target), empty(L""), file(path);
    Arguments args;
    // The case flags say "by value", so AddPassed gets their negation. The order is window, URL,
    // two empty texts, file, then a SHORT 0.
    AddPassed(args, window, !c.windowByValue);
    AddPassed(args, *url.Slot(), !c.urlByValue);
    args.Add(empty.Get());
    args.Add(empty.Get());
    AddPassed(args, *file.Slot(), !c.fileByValue);
    args.Add(SHORT{0});
    DISPPARAMS params = args.Params();
    Variant result;
    EXPECT_EQ(browser->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                              result.Out(), nullptr, nullptr),
              c.hr);
    // Each call is logged, refused or not: "&" marks an argument passed by reference, and a
    // refused call ends with the reason.
    want.push_back(L"RequestURL " + std::wstring(c.windowByValue ? L"" : L"&") + L"4660 " +
                   (c.urlByValue ? L"" : L"&") + L"\"" + target + L"\" \"\" \"\" " +
                   (c.fileByValue ? L"" : L"&") + L"\"" + path + L"\" 0" +
                   (c.hr == S_OK ? L"" : L" rejected: type mismatch"));
  }
  // Cleared so that later tests write no log.
  SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_LOG", nullptr);
  EXPECT_EQ(LogLines(log), want);
}

// A host call that fails at start-up reaches the creator as the host reported
// it: 438 only for a name the host does not know, the host's own result
// otherwise, and the host's own description, Japanese text intact. Each case
// runs on a new thread, whose first object runs the start-up.
TEST_F(ComClient, HostFailuresReachTheCallerAsTheHostReportedThem) {
  // The fault is chosen through the environment before the thread starts, since only a thread's
  // first object runs the start-up that calls the host.
  struct HostFaultCase {
    const wchar_t* fault;
    HRESULT hr;
    std::wstring description;
  };
  const HostFaultCase cases[] = {
      {L"disconnected", RPC_E_DISCONNECTED,
       L"Automation error 0x80010108 (LumbrixDetail_SmartLink)"},
      {L"unknown", HRESULT(0x800A01B6),
       L"Object doesn't support this property or method (LumbrixDetail_SmartLink)"},
      // ホストが呼び出しを拒みました
      {L"refused", E_ACCESSDENIED,
       L"\x30db\x30b9\x30c8\x304c\x547c\x3073\x51fa\x3057\x3092\x62d2\x307f\x307e\x3057\x305f"},
      // ホストの内部エラーです
      {L"raise", HRESULT(0x800A03E9),
       L"\x30db\x30b9\x30c8\x306e\x5185\x90e8\x30a8\x30e9\x30fc\x3067\x3059"},
  };
  for (const HostFaultCase& c : cases) {
    SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_FAULT", c.fault);
    HRESULT hr = S_OK;
    std::wstring description;
    std::thread creator([&] {
      Apartment apartment;
      Ref<IUnknown> o;
      hr = CoCreateInstance(CLSID_extend, nullptr, CLSCTX_INPROC_SERVER, IID__extend, o.OutVoid());
      // Read on the creating thread right after the failure, before anything else can replace the
      // error object.
      description = ErrorDescription();
    });
    creator.join();
    SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_FAULT", nullptr);
    EXPECT_EQ(hr, c.hr) << c.fault;
    EXPECT_EQ(description, c.description) << c.fault;
  }
}

TEST_F(ComClient, ModuleCountsObjectsFactoriesAndLocks) {
  // Loaded again only to reach its exported entry points.
  HMODULE module = LoadLibraryW(Env("TALLOWEN_COM_DLL").c_str());
  ASSERT_NE(module, nullptr);
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
  auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  auto canUnloadNow = reinterpret_cast<CanUnloadNow>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  CoFreeUnusedLibraries();
  // With no object or factory alive the module may unload.
  EXPECT_EQ(canUnloadNow(), S_OK);
  {
    Ref<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_extend, IID_IClassFactory, factory.OutVoid()), S_OK);
    // A factory alone keeps the module loaded.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    Ref<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // Each lock is balanced by an unlock before the scope ends.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  }
  // Leaving the scope released the object and the factory, so the count is back to zero.
  EXPECT_EQ(canUnloadNow(), S_OK);
  Ref<IUnknown> none;
  // A class id the module does not serve, here IID_IUnknown used as one, gets no factory.
  EXPECT_EQ(getClassObject(IID_IUnknown, IID_IClassFactory, none.OutVoid()),
            CLASS_E_CLASSNOTAVAILABLE);
  FreeLibrary(module);
}

}  // namespace
