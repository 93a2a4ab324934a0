// The camera link and its site as the control and the window use them: the
// page's settings copied into each session, the live switches, the stream
// facts, and the recording refusals by connection type.

#include <gtest/gtest.h>

#include <string>

#include "net/connection_settings.h"
#include "session/camera_link.h"
#include "session/camera_site.h"
#include "tests/support/process.h"

namespace velo {
namespace {

ConnectionSettings LocalSettings(ConnectionType type) {
  ConnectionSettings settings;
  settings.SetHost("127.0.0.1");
  // Nobody listens there: the clients start, fail to connect and are stopped.
  settings.mjpegPort = test::FreeTcpPort();
  settings.rtspPort = settings.mjpegPort;
  settings.streamPath = DefaultStreamPath(type);
  settings.streamType = type;
  return settings;
}

TEST(CameraSiteTest, ClientByTypeAndTheVideoSwitchAtStart) {
  struct Case {
    ConnectionType type;
    bool videoEnabled;
    bool starts;
  };
  // The MJPEG client is not started without video; the RTSP client asks the
  // camera for what is enabled; the unplayable types have no client at all.
  const Case cases[] = {{2, true, true}, {2, false, false}, {4, true, true}, {4, false, true},
                        {3, true, false}, {16, true, false}, {20, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " video " << c.videoEnabled);
    LiveSwitches live;
    live.SetVideoEnabled(c.videoEnabled);
    StreamFacts facts;
    platform::Event display{platform::Event::Mode::kManualReset};
    IPCameraSite site(LocalSettings(c.type), &live, &facts, &display, nullptr, nullptr, nullptr);
    EXPECT_EQ(site.Start(), c.starts);
    site.Stop();
  }
}

TEST(CameraLinkTest, TheAttributeKeysChangeTheNextSessionNotTheRunningOne) {
  IPCameraLink link;
  link.EditActive([](ConnectionSettings& s) {
    s.user = "viewer";
    s.playoutDelay = 200;
  });
  link.SetConnection("127.0.0.1", "/", test::FreeTcpPort(), 2);
  link.RequestStart();
  link.Poll();
  ASSERT_TRUE(link.HasSession());
  // The page's copy keeps both what the keys set and what Poll applied.
  const ConnectionSettings active = link.Active();
  EXPECT_EQ(active.user, "viewer");
  EXPECT_EQ(active.playoutDelay, 200);
  EXPECT_EQ(active.host, "127.0.0.1");
  EXPECT_EQ(link.ActiveType(), 2);
  link.EditActive([](ConnectionSettings& s) { s.user = "other"; });
  EXPECT_EQ(link.Active().user, "other");
  link.RequestStop();
  link.Poll();
  EXPECT_FALSE(link.HasSession());
}

TEST(CameraLinkTest, RecordingIsRefusedByTypeAndTakesTheStreamFacts) {
  test::TempDir dir("velo-link-record");
  const std::string path = (dir.path() / "cam.avi").string();
  struct Case {
    ConnectionType type;
    bool accepted;
  };
  // MPEG-4 and the unplayable types cannot be recorded.
  const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {7, false},
                        {12, true}, {16, false}, {19, true}, {20, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    IPCameraLink link;
    link.Facts().Update([](StreamInfo& info) {
      info.frameRate = 25000;
      info.hasAudio = true;
    });
    link.EditActive([&](ConnectionSettings& s) { s.streamType = c.type; });
    EXPECT_EQ(link.StartRecording(path), c.accepted);
    EXPECT_EQ(link.IsRecording(), c.accepted);
    link.StopRecording();
  }
}

TEST(CameraLinkTest, ReceivedPicturesAreOneCounter) {
  IPCameraLink link;
  link.AddReceivedPictures(3);
  link.Facts().AddReceivedFrames(2);  // as a decode thread counts
  EXPECT_EQ(link.TakeReceivedPictures(), 5);
  EXPECT_EQ(link.TakeReceivedPictures(), 0);
}

}  // namespace
}  // namespace velo
