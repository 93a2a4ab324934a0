/*
 * Builds test networks from Linux network namespaces by running iproute2's ip as child processes.
 * InPrivateNetwork gives one thread a namespace of its own. NamespacePair makes two named
 * namespaces joined by a veth pair, one Run per step, and Run records the command that failed as
 * the problem. The destructor deletes any namespace that has a name.
 */
#include "tests/support/network_namespaces.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "tests/support/process.h"

namespace velo::test {

bool InPrivateNetwork(const std::vector<std::vector<std::string>>& setup, const std::function<void()>& body,
                      std::string* refused) {
  bool entered = false;
  // unshare(CLONE_NEWNET) moves only the calling thread, so the work runs on a fresh thread that
  // is joined before returning. The caller's threads keep their namespace, and `entered` is read
  // only after the join.
  std::thread worker([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      *refused = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      return;
    }
    entered = true;
    // Children spawned from this thread live in its namespace.
    for (const auto& command : setup) {
      ChildProcess child(command);
      // Each setup command gets 5 s, and its exit status is not checked.
      child.WaitForExit(5000);
    }
    body();
  });
  worker.join();
  return entered;
}

bool NamespacePair::Run(const std::vector<std::string>& argv) {
  ChildProcess child(argv);
  const auto status = child.WaitForExit(10000);
  if (status.has_value() && *status == 0) return true;
  std::string text;
  for (const std::string& word : argv) text += word + " ";
  problem_ = "failed: " + text;
  return false;
}

NamespacePair::NamespacePair(const std::string& tag) {
  if (!HaveProgram("ip")) {
    problem_ = "iproute2's ip is not installed";
    return;
  }
  // The id stays below 60000, so the suffix has at most 5 digits and the link names fit. pid
  // 123456 gives id 3456, links vc3456 and vv3456, and subnet "10.206.207." (3456 % 10 = 6, 3456 %
  // 250 + 1 = 207), so the camera is .1 and the viewer .2.
  const int id = static_cast<int>(::getpid() % 60000);
  const std::string suffix = std::to_string(id);
  camera_ = "velo-" + tag + "-cam-" + suffix;
  viewer_ = "velo-" + tag + "-view-" + suffix;
  // Interface names have at most 15 characters.
  const std::string cameraLink = "vc" + suffix;
  const std::string viewerLink = "vv" + suffix;
  const std::string subnet = "10.20" + std::to_string(id % 10) + "." + std::to_string(id % 250 + 1) + ".";
  cameraLink_ = cameraLink;
  subnet_ = subnet;
  cameraAddress_ = subnet + "1";
  viewerAddress_ = subnet + "2";
  // The steps run in order and stop at the first failure, whose command Run left in problem_. Each
  // veth end is moved into its namespace before it gets an address there.
  ready_ = Run({"ip", "netns", "add", camera_}) && Run({"ip", "netns", "add", viewer_}) &&
           Run({"ip", "link", "add", cameraLink, "type", "veth", "peer", "name", viewerLink}) &&
           Run({"ip", "link", "set", cameraLink, "netns", camera_}) &&
           Run({"ip", "link", "set", viewerLink, "netns", viewer_}) &&
           Run({"ip", "-n", camera_, "addr", "add", cameraAddress_ + "/24", "dev", cameraLink}) &&
           Run({"ip", "-n", viewer_, "addr", "add", viewerAddress_ + "/24", "dev", viewerLink}) &&
           Run({"ip", "-n", camera_, "link", "set", "lo", "up"}) &&
           Run({"ip", "-n", viewer_, "link", "set", "lo", "up"}) &&
           Run({"ip", "-n", camera_, "link", "set", cameraLink, "up", "multicast", "on"}) &&
           Run({"ip", "-n", viewer_, "link", "set", viewerLink, "up", "multicast", "on"}) &&
           Run({"ip", "-n", camera_, "route", "add", "224.0.0.0/4", "dev", cameraLink}) &&
           Run({"ip", "-n", viewer_, "route", "add", "224.0.0.0/4", "dev", viewerLink});
}

std::string NamespacePair::AddCameraAddress() {
  const std::string address = subnet_ + "3";
  if (!ready_ || !Run({"ip", "-n", camera_, "addr", "add", address + "/24", "dev", cameraLink_})) return {};
  return address;
}

NamespacePair::~NamespacePair() {
  // Deleting a namespace removes its end of the veth pair, and with it the
  // other end.
  for (const std::string& name : {camera_, viewer_}) {
    if (!name.empty()) {
      ChildProcess child({"ip", "netns", "del", name});
      child.WaitForExit(10000);
    }
  }
}

}  // namespace velo::test
