// Self-registration and the class objects of the real control library, loaded
// the way a container loads it and pointed at a registry of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/com.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using platform::Guid;
using platform::HResult;
using platform::RegistryFile;
using platform::RegistryTree;

// Class id of the control, used both as the registry key under CLSID and, parsed into a Guid, as
// the class asked of DllGetClassObject.
constexpr char kClsid[] = "{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}";
constexpr char kProgId[] = "VELOACTIVEX.VeloActiveXCtrl.1";
constexpr char kPageProgId[] = "VELOACTIVEX.VeloActiveXPropPage.1";
// Category ids expected under the control's Implemented Categories; their descriptions are checked
// by value under Component Categories.
constexpr char kScripting[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
constexpr char kInitializing[] = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";

// Each test loads the control library and sets VELO_REGISTRY to a file in its own temporary
// folder, which the checks then read back.
class RegistrationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.Loaded()) << library_.Error();
    ::setenv("VELO_REGISTRY", path_.c_str(), 1);
    registerServer_ = library_.Function<platform::DllRegisterServerFn>("DllRegisterServer");
    unregisterServer_ = library_.Function<platform::DllUnregisterServerFn>("DllUnregisterServer");
    getClassObject_ = library_.Function<platform::DllGetClassObjectFn>("DllGetClassObject");
    canUnloadNow_ = library_.Function<platform::DllCanUnloadNowFn>("DllCanUnloadNow");
    ASSERT_TRUE(registerServer_ && unregisterServer_ && getClassObject_ && canUnloadNow_);
  }
  // Cleared so that a later test does not inherit the path, including the blocked path the failure
  // test sets.
  void TearDown() override { ::unsetenv("VELO_REGISTRY"); }

  // Records a non-fatal failure when the file cannot be parsed and returns an empty tree, so the
  // caller's comparisons still run and report.
  RegistryTree Load() {
    std::string error;
    auto tree = RegistryFile(path_).Load(&error);
    EXPECT_TRUE(tree) << error;
    return tree ? std::move(*tree) : RegistryTree();
  }

  test::TempDir dir_{"velo-registration"};
  // Members are built in declaration order, so dir_ exists before path_ is derived from it.
  std::filesystem::path path_ = dir_.path() / "registry";
  platform::Module library_{VELO_CONTROL_LIBRARY};
  platform::DllRegisterServerFn* registerServer_ = nullptr;
  platform::DllUnregisterServerFn* unregisterServer_ = nullptr;
  platform::DllGetClassObjectFn* getClassObject_ = nullptr;
  platform::DllCanUnloadNowFn* canUnloadNow_ = nullptr;
};

TEST_F(RegistrationTest, WritesTheEntriesAContainerNeedsAndTwiceLeavesOneSet) {
  ASSERT_EQ(registerServer_(), platform::kSOk);
  const RegistryTree first = Load();
  const std::string cls = std::string("CLSID\\") + kClsid;
  // canonical resolves links and relative parts and throws if the library file is missing;
  // InprocServer32 must hold exactly this resolved path.
  const std::string library = std::filesystem::canonical(VELO_CONTROL_LIBRARY).string();

  EXPECT_EQ(first.GetValue(std::string(kProgId) + "\\CLSID"), kClsid);
  EXPECT_EQ(first.GetValue(cls + "\\ProgID"), kProgId);
  EXPECT_EQ(first.GetValue(cls + "\\InprocServer32"), library);
  EXPECT_EQ(first.GetValue(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(first.GetValue(cls + "\\MiscStatus\\1"), "131473");  // 0x20191
  EXPECT_TRUE(first.KeyExists(cls + "\\Control"));
  EXPECT_TRUE(first.KeyExists(cls + "\\Implemented Categories\\" + kScripting));
  EXPECT_TRUE(first.KeyExists(cls + "\\Implemented Categories\\" + kInitializing));
  EXPECT_EQ(first.GetValue(std::string("Component Categories\\") + kScripting, "409"), "Controls safely scriptable!");
  EXPECT_EQ(first.GetValue(std::string("Component Categories\\") + kInitializing, "409"),
            "Controls safely initializable from persistent data!");

  // The property page is a class of the same library with its own ProgID.
  const auto pageClsid = first.GetValue(std::string(kPageProgId) + "\\CLSID");
  ASSERT_TRUE(pageClsid);
  ASSERT_TRUE(Guid::Parse(*pageClsid));
  // The page's class id must be a separate class, not an alias of the control's.
  EXPECT_NE(*pageClsid, kClsid);
  EXPECT_EQ(first.GetValue("CLSID\\" + *pageClsid + "\\InprocServer32"), library);

  // The type library, version 1.0, named by the control class.
  const auto libid = first.GetValue(cls + "\\TypeLib");
  ASSERT_TRUE(libid);
  EXPECT_TRUE(first.KeyExists("TypeLib\\" + *libid + "\\1.0"));

  // Registering a second time must yield an identical tree: no duplicate or extra entries.
  ASSERT_EQ(registerServer_(), platform::kSOk);
  const RegistryTree second = Load();
  EXPECT_TRUE(first == second) << first.Serialize() << "\n---\n" << second.Serialize();
}

TEST_F(RegistrationTest, UnregisterRemovesAllOfItsEntriesAndLeavesOthers) {
  // Someone else's control shares the scripting category and a ProgID-like
  // naming; another tool keeps its own keys.
  const std::string other = "CLSID\\{0A0B0C0D-1111-2222-3333-444455556666}";
  // Seeds foreign entries, including the same scripting category with the same description, which
  // unregistering must not delete even though the control also wrote it.
  ASSERT_TRUE(RegistryFile(path_).Update([&](RegistryTree& tree, std::string*) {
    return tree.SetValue(other + "\\InprocServer32", "", "/opt/other/libother.so") &&
           tree.CreateKey(other + "\\Implemented Categories\\" + kScripting) &&
           tree.SetValue(std::string("Component Categories\\") + kScripting, "409", "Controls safely scriptable!") &&
           tree.SetValue("Other.Thing.1\\CLSID", "", "{0A0B0C0D-1111-2222-3333-444455556666}") &&
           tree.SetValue("TypeLib\\{99999999-1111-2222-3333-444455556666}\\2.0", "", "other library");
  }));
  const RegistryTree before = Load();

  ASSERT_EQ(registerServer_(), platform::kSOk);
  ASSERT_EQ(unregisterServer_(), platform::kSOk);
  const RegistryTree after = Load();
  // Equality with the seeded state shows that unregistering removes exactly what registering
  // added.
  EXPECT_TRUE(after == before) << after.Serialize() << "\n--- expected ---\n" << before.Serialize();

  // Alone in a registry, nothing at all is left behind.
  std::filesystem::remove(path_);
  ASSERT_EQ(registerServer_(), platform::kSOk);
  ASSERT_EQ(unregisterServer_(), platform::kSOk);
  // The second Load runs only to print the leftover entries when the check fails.
  EXPECT_TRUE(Load().Empty()) << Load().Serialize();
}

TEST_F(RegistrationTest, FailuresCarryTheirCodesAndDamageNothing) {
  // Nothing registered: the type library step has nothing to remove.
  EXPECT_EQ(unregisterServer_(), platform::kSelfRegETypeLib);
  // Passes whether unregistering left no file at all or an empty one.
  EXPECT_FALSE(std::filesystem::exists(path_) && !Load().Empty());

  // A damaged registry file is reported at the first step and left alone.
  const std::string damaged = "VELO REGISTRY 1\n[CLSID\n";
  // The temporary stream is flushed and closed at the end of this statement, before the library
  // reads the file.
  std::ofstream(path_) << damaged;
  EXPECT_EQ(registerServer_(), platform::kSelfRegETypeLib);
  EXPECT_EQ(unregisterServer_(), platform::kEFail);  // the category step comes first there
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  // Byte-for-byte comparison: neither failed call rewrote the damaged file.
  EXPECT_EQ(text.str(), damaged);

  // A registry that cannot be written (its folder is a file).
  const auto blocked = dir_.path() / "file" / "registry";
  // A regular file where the registry's folder should be, so writing below it cannot succeed.
  std::ofstream(dir_.path() / "file") << "x";
  ::setenv("VELO_REGISTRY", blocked.c_str(), 1);
  EXPECT_EQ(registerServer_(), platform::kSelfRegETypeLib);
}

TEST_F(RegistrationTest, ClassObjectsCreateObjectsWithoutAggregation) {
  const Guid control = *Guid::Parse(kClsid);
  platform::IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject_(control, platform::kIidClassFactory, reinterpret_cast<void**>(&factory)),
            platform::kSOk);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(canUnloadNow_(), platform::kSFalse);  // the class object is held

  // Points at itself as a non-null marker, so the null checks below prove that each failed call
  // cleared the output.
  void* out = &out;
  // Any non-null outer asks for aggregation; the factory serves as a handy non-null IUnknown.
  platform::IUnknown* outer = factory;
  EXPECT_EQ(factory->CreateInstance(outer, platform::kIidDispatch, &out), platform::kClassENoAggregation);
  EXPECT_EQ(out, nullptr);
  // An interface id the control does not implement, without aggregation, must give E_NOINTERFACE.
  EXPECT_EQ(factory->CreateInstance(nullptr, *Guid::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}"), &out),
            platform::kENoInterface);
  EXPECT_EQ(out, nullptr);

  platform::IDispatch* dispatch = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::kIidDispatch, reinterpret_cast<void**>(&dispatch)),
            platform::kSOk);
  ASSERT_NE(dispatch, nullptr);
  EXPECT_EQ(dispatch->MemberCount(), 47);
  // Releasing the factory while the control lives must keep the library loaded; only after the
  // last object is released does DllCanUnloadNow give S_OK.
  factory->Release();
  EXPECT_EQ(canUnloadNow_(), platform::kSFalse);  // the control lives
  dispatch->Release();
  EXPECT_EQ(canUnloadNow_(), platform::kSOk);

  // Unknown classes are not available; the property page class is.
  EXPECT_EQ(getClassObject_(*Guid::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}"), platform::kIidClassFactory,
                            &out),
            platform::kClassEClassNotAvailable);
  EXPECT_EQ(out, nullptr);
  // The page's class id is not a constant here, so it is read from what registration writes.
  ASSERT_EQ(registerServer_(), platform::kSOk);
  const auto pageClsid = Load().GetValue(std::string(kPageProgId) + "\\CLSID");
  ASSERT_TRUE(pageClsid);
  ASSERT_EQ(getClassObject_(*Guid::Parse(*pageClsid), platform::kIidClassFactory, reinterpret_cast<void**>(&factory)),
            platform::kSOk);
  platform::IUnknown* page = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::kIidUnknown, reinterpret_cast<void**>(&page)), platform::kSOk);
  factory->Release();
  EXPECT_EQ(canUnloadNow_(), platform::kSFalse);
  page->Release();
  EXPECT_EQ(canUnloadNow_(), platform::kSOk);
}

}  // namespace
}  // namespace velo
