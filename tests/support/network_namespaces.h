#pragma once
// Two hosts on one machine for tests that need a real network between camera
// and viewer (multicast, which the camera's server cannot serve to its own
// host): two network namespaces joined by a veth pair, each with loopback
// up and a multicast route on its veth. Removed on destruction.

#include <functional>
#include <string>
#include <vector>

namespace velo::test {

// Runs `body` on a thread of its own inside a new network namespace of that
// thread alone (sockets it makes, and programs it starts, live there), after
// the `setup` commands (such as {"ip", "link", "set", "lo", "up"}) ran in it.
// False, with the reason in `refused`, when the kernel refuses the namespace.
bool InPrivateNetwork(const std::vector<std::vector<std::string>>& setup, const std::function<void()>& body,
                      std::string* refused);

class NamespacePair {
 public:
  // `tag` keeps names apart between tests; the process id is added.
  explicit NamespacePair(const std::string& tag);
  ~NamespacePair();
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  // False when the namespaces could not be made (not root, no iproute2).
  bool Ready() const { return ready_; }
  const std::string& Problem() const { return problem_; }

  // Commands put in front of a program to run it on either host.
  std::vector<std::string> CameraPrefix() const { return {"ip", "netns", "exec", camera_}; }
  std::vector<std::string> ViewerPrefix() const { return {"ip", "netns", "exec", viewer_}; }
  const std::string& CameraAddress() const { return cameraAddress_; }
  const std::string& ViewerAddress() const { return viewerAddress_; }
  // A second address on the camera's host, in the same subnet: another
  // sender on the camera's network. Empty when it could not be added.
  std::string AddCameraAddress();

 private:
  bool Run(const std::vector<std::string>& argv);

  bool ready_ = false;
  std::string problem_;
  std::string camera_;
  std::string viewer_;
  std::string cameraLink_;
  std::string subnet_;
  std::string cameraAddress_;
  std::string viewerAddress_;
};

}  // namespace velo::test
