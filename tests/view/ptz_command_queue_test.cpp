// The PTZ command queue as pure logic: a recording sender stands in for the
// command channel and finishes each request when the test says so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/ptz_command_queue.h"
#include "tests/view/ptz_recording_sender.h"

namespace velo {
namespace {

// sender_ is declared before queue_ so that it exists when the queue is built with a reference to
// it; this queue has no target function.
class PtzQueueTest : public testing::Test {
 protected:
  // Lets every waiting request go out, one per finished request.
  void Drain() {
    // Clearing busy stands for the in-flight request finishing, so each Pump can send one waiting
    // request; kSlots + 1 rounds cover a full table. The last clear leaves the sender free, so the
    // next request goes out at once.
    for (int i = 0; i < PtzCommandQueue::kSlots + 1; ++i) {
      sender_.busy = false;
      queue_.Pump();
    }
    sender_.busy = false;
  }
  test::RecordingSender sender_;
  PtzCommandQueue queue_{sender_};
};

TEST_F(PtzQueueTest, RequestTextsInEachMode) {
  struct Case {
    int32_t mode;
    const char* override;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {kPtzMechanical, "",
       {"/cgi-bin/com/ptz.cgi?continuouspantiltmove=5,0", "/cgi-bin/com/ptz.cgi?continuouszoommove=-70",
        "/cgi-bin/com/ptz.cgi?center=10,20&imageheight=600&imagewidth=800&stream=h264",
        "/cgi-bin/com/ptz.cgi?areazoom=10,20,400&imageheight=600&imagewidth=800&stream=h264"}},
      {kPtzElectronic, "",
       {"/cgi-bin/com/eptz.cgi?continuouspantiltmove=5,0&stream=h264",
        "/cgi-bin/com/eptz.cgi?continuouszoommove=-70&stream=h264",
        "/cgi-bin/com/ptz.cgi?center=10,20&imageheight=600&imagewidth=800&stream=h264",
        "/cgi-bin/com/ptz.cgi?areazoom=10,20,400&imageheight=600&imagewidth=800&stream=h264"}},
      {kPtzElectronic, "second",
       {"/cgi-bin/com/eptz.cgi?continuouspantiltmove=5,0&stream=second",
        "/cgi-bin/com/eptz.cgi?continuouszoommove=-70&stream=second",
        "/cgi-bin/com/ptz.cgi?center=10,20&imageheight=600&imagewidth=800&stream=second",
        "/cgi-bin/com/ptz.cgi?areazoom=10,20,400&imageheight=600&imagewidth=800&stream=second"}},
      {kPtzFisheye4, "",
       {"/cgi-bin/com/ptz.cgi?continuouspantiltmove=5,0&stream=h264&region=3",
        "/cgi-bin/com/ptz.cgi?continuouszoommove=-70&stream=h264&region=3",
        "/cgi-bin/com/ptz.cgi?center=10,20&imageheight=600&imagewidth=800&stream=h264",
        "/cgi-bin/com/ptz.cgi?areazoom=10,20,400&imageheight=600&imagewidth=800&stream=h264"}},
      {kPtzRs485, "",
       {"/cgi-bin/com/ptz.cgi?continuouspantiltmove=5,0", "/cgi-bin/com/ptz.cgi?continuouszoommove=-70",
        "/cgi-bin/com/ptz.cgi?center=10,20&imageheight=600&imagewidth=800&stream=h264",
        "/cgi-bin/com/ptz.cgi?areazoom=10,20,400&imageheight=600&imagewidth=800&stream=h264"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " override '" << c.override << "'");
    test::RecordingSender sender;
    PtzCommandQueue queue(sender, [] {
      PtzTarget target;
      target.address.host = "cam";
      target.stream = "h264";
      return target;
    });
    queue.SetMode(c.mode);
    // A non-empty override replaces the target's stream "h264" in every request, as in the
    // "second" case.
    queue.SetStreamOverride(c.override);
    queue.SetPanTilt(5, 0, 3);
    // Freeing the sender between calls sends each request at once, instead of leaving it waiting
    // in its slot.
    sender.busy = false;
    queue.SetZoom(-70, 3);
    sender.busy = false;
    queue.Centre(10, 20, 600, 800);
    sender.busy = false;
    queue.AreaZoom(10, 20, 600, 800, 400);
    EXPECT_EQ(sender.Paths(), c.expected);
  }
}

// The target is asked at each request, not kept: what its owner holds when
// a request goes out is where that request goes.
TEST_F(PtzQueueTest, EachRequestGoesToTheTargetAsItIsThenWithABudget) {
  CommandRequest http{"10.0.0.5", 8080, "", "admin", "pw"};
  CommandRequest https = http;
  https.UseTls(8443, true);
  PtzTarget owner{http, "h264"};
  int asked = 0;
  test::RecordingSender sender;
  PtzCommandQueue queue(sender, [&] {
    ++asked;
    return owner;
  });
  queue.SetMode(kPtzElectronic);
  queue.SetZoom(70, 1);
  // The first zoom goes out at once, so the target is asked once.
  EXPECT_EQ(asked, 1);
  owner = {https, "h264_2"};
  // The sender is still busy, so this zoom waits in its slot without asking for the target.
  queue.SetZoom(-70, 1);
  EXPECT_EQ(asked, 1) << "a waiting request asks when it goes out";
  sender.busy = false;
  // Sending the waiting zoom asks for the target now and gets the https request with stream
  // "h264_2".
  queue.Pump();
  sender.busy = false;
  queue.Pump();  // nothing waiting: nothing asked
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(sender.sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const CommandRequest& r = sender.sent[i];
    const CommandRequest& expected = i == 0 ? http : https;
    SCOPED_TRACE(i);
    EXPECT_TRUE(r.SameTarget(expected));
    EXPECT_EQ(r.port, expected.port);
    EXPECT_EQ(r.budgetMs, PtzCommandQueue::kBudgetMs);
  }
  EXPECT_EQ(sender.Paths(), (std::vector<std::string>{"/cgi-bin/com/eptz.cgi?continuouszoommove=70&stream=h264",
                                                      "/cgi-bin/com/eptz.cgi?continuouszoommove=-70&stream=h264_2"}));
}

TEST_F(PtzQueueTest, SpeedsAndRegionsAreClampedAndRepeatsDropped) {
  // The speeds are clamped to 100 and -100, so the next call repeats the stored values and sends
  // nothing.
  queue_.SetPanTilt(150, -120, 7);
  queue_.SetPanTilt(100, -100, 1);  // the same as stored: nothing
  Drain();
  // A stop differs from the stored speeds, so it is sent.
  queue_.SetPanTilt(0, 0, 0);
  Drain();
  EXPECT_EQ(sender_.Paths(), (std::vector<std::string>{"/cgi-bin/com/ptz.cgi?continuouspantiltmove=100,-100",
                                                       "/cgi-bin/com/ptz.cgi?continuouspantiltmove=0,0"}));
}

TEST_F(PtzQueueTest, WaitingRequestsAreOverwrittenOrDropped) {
  queue_.SetMode(kPtzFisheye4);
  queue_.SetStreamOverride("s");
  queue_.SetPanTilt(10, 10, 1);  // in flight from here on
  queue_.SetZoom(70, 2);
  queue_.SetZoom(-70, 2);        // overwrites the waiting zoom of region 2
  queue_.SetZoom(70, 3);
  queue_.SetPanTilt(20, 0, 3);   // drops the waiting zoom of region 3
  queue_.Centre(1, 2, 3, 4);
  queue_.AreaZoom(5, 6, 7, 8, 200);  // overwrites the waiting centring
  EXPECT_EQ(sender_.sent.size(), 1u) << "one request in flight at a time";
  // After slot 0 the cycle goes on to slot 2 (pan/tilt of region 3), then slot 5 (zoom of region
  // 2), then slot 10, where the area zoom replaced the centring. The zoom of region 3 in slot 6
  // was dropped.
  Drain();
  EXPECT_EQ(sender_.Paths(),
            (std::vector<std::string>{
                "/cgi-bin/com/ptz.cgi?continuouspantiltmove=10,10&stream=s&region=1",
                "/cgi-bin/com/ptz.cgi?continuouspantiltmove=20,0&stream=s&region=3",
                "/cgi-bin/com/ptz.cgi?continuouszoommove=-70&stream=s&region=2",
                "/cgi-bin/com/ptz.cgi?areazoom=5,6,200&imageheight=7&imagewidth=8&stream=s",
            }));
  EXPECT_EQ(queue_.LastResponse(), "ok");
  // After the drain nothing is in flight.
  EXPECT_EQ(queue_.Current(), PtzCommandQueue::kIdle);
}

TEST_F(PtzQueueTest, SlotsAreTakenInCyclicOrderAfterTheLastOneSent) {
  queue_.Centre(1, 1, 1, 1);  // slot 10 in flight: the cursor is 10
  // Pan/tilt of regions 1 to 4 fill slots 0 to 3 and zooms fill slots 4 to 7. The cursor wraps
  // from 10 to 0, so these go out before the second centring in slot 10.
  for (int region = 1; region <= 4; ++region) queue_.SetPanTilt(region, 1, region);
  for (int region = 1; region <= 4; ++region) queue_.SetZoom(region, region);
  queue_.Centre(2, 2, 2, 2);
  Drain();
  // The fixture's queue has no target function, so the stream is empty.
  std::vector<std::string> expected{"/cgi-bin/com/ptz.cgi?center=1,1&imageheight=1&imagewidth=1&stream="};
  for (int region = 1; region <= 4; ++region) {
    expected.push_back("/cgi-bin/com/ptz.cgi?continuouspantiltmove=" + std::to_string(region) + ",1");
  }
  for (int region = 1; region <= 4; ++region) {
    expected.push_back("/cgi-bin/com/ptz.cgi?continuouszoommove=" + std::to_string(region));
  }
  expected.push_back("/cgi-bin/com/ptz.cgi?center=2,2&imageheight=2&imagewidth=2&stream=");
  EXPECT_EQ(sender_.Paths(), expected);
  // After slot 4 (zoom of region 1) the cycle reaches slot 7 before slot 10,
  // whatever order they were asked in.
  queue_.SetZoom(9, 1);
  queue_.Centre(3, 3, 3, 3);
  queue_.SetZoom(8, 4);
  Drain();
  const std::vector<std::string> paths = sender_.Paths();
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(paths.end() - 3, paths.end()),
            (std::vector<std::string>{"/cgi-bin/com/ptz.cgi?continuouszoommove=9",
                                      "/cgi-bin/com/ptz.cgi?continuouszoommove=8",
                                      "/cgi-bin/com/ptz.cgi?center=3,3&imageheight=3&imagewidth=3&stream="}));
}

// The table's slot layout is the cyclic order the tests above pin: four
// pan/tilt slots, four zoom slots, then one each for the position query, the
// RS-485 switch and centring; the kinds without a setter still write their
// requests.
TEST(PtzSlotKinds, LayoutAndTheRequestsOfTheKindsWithoutSetter) {
  EXPECT_EQ(PtzCommandQueue::kSlots, 11);
  const struct {
    PtzCommand command;
    int region;
    int slot;
  } slots[] = {{PtzCommand::kPanTilt, 1, 0}, {PtzCommand::kPanTilt, 4, 3}, {PtzCommand::kZoom, 1, 4},
               {PtzCommand::kZoom, 4, 7},    {PtzCommand::kPosition, 1, 8}, {PtzCommand::kRs485Switch, 1, 9},
               {PtzCommand::kCentre, 3, 10}};
  // Pan/tilt of region r maps to slot r - 1 and zoom to slot r + 3; centring takes slot 10
  // whatever the region.
  for (const auto& s : slots) EXPECT_EQ(PtzCommandQueue::SlotOf(s.command, s.region), s.slot);

  PtzCommandValues values;
  values.rs485Switch = 2;
  const std::string stream = "h264";
  const PtzPathInput input{values, kPtzMechanical, stream};
  EXPECT_EQ(ptz_path::Position(input, 1), "/cgi-bin/com/ptz.cgi?query=position");
  // The switch value 2 set in the values appears as pswitch=2.
  EXPECT_EQ(ptz_path::Rs485Switch(input, 1), "/cgi-bin/rs485switch.cgi?pswitch=2");
}

}  // namespace
}  // namespace velo
