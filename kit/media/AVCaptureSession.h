#pragma once

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Result.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/CMSampleBuffer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* AVCaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";
inline constexpr const char* AVVideoCodecJPEG = "jpeg";

enum class AVCaptureVideoOrientation : int {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};

/// The input of one camera in a session. Any queue.
class AVCaptureDeviceInput {
public:
    /// Fails for a null device or one no longer connected.
    static Result<std::shared_ptr<AVCaptureDeviceInput>> deviceInputWithDevice(
        std::shared_ptr<AVCaptureDevice> device);
    const std::shared_ptr<AVCaptureDevice>& device() const { return m_device; }
    explicit AVCaptureDeviceInput(std::shared_ptr<AVCaptureDevice> device)
        : m_device(std::move(device)) { }

private:
    std::shared_ptr<AVCaptureDevice> m_device;
};

/// The link of an output to the session's camera: enabled or not, and the orientation its
/// stills are tagged with. Any queue.
class AVCaptureConnection {
public:
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isVideoOrientationSupported() const { return true; }
    AVCaptureVideoOrientation videoOrientation() const { return m_orientation; }
    void setVideoOrientation(AVCaptureVideoOrientation orientation) { m_orientation = orientation; }

private:
    std::atomic<bool> m_enabled {true};
    std::atomic<AVCaptureVideoOrientation> m_orientation {AVCaptureVideoOrientation::Portrait};
};

class AVCaptureSession;

/// What a session feeds. Any queue.
class AVCaptureOutput {
public:
    virtual ~AVCaptureOutput() = default;
    const std::shared_ptr<AVCaptureConnection>& connectionWithMediaType(const std::string&) const {
        return m_connection;
    }
    std::shared_ptr<AVCaptureSession> session() const { return m_session.lock(); }
    /// Set by the session that adds the output.
    void attach(std::weak_ptr<AVCaptureSession> session) { m_session = std::move(session); }

private:
    std::shared_ptr<AVCaptureConnection> m_connection {std::make_shared<AVCaptureConnection>()};
    std::weak_ptr<AVCaptureSession> m_session;
};

class AVCaptureVideoDataOutput;

/// Receives live frames on the queue given with it; held weakly.
class AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
    virtual void captureOutputDidOutputSampleBuffer(
        AVCaptureVideoDataOutput& output, const CMSampleBuffer& sampleBuffer, AVCaptureConnection& connection)
        = 0;
};

/// Hands every frame of the running session to its delegate on the delegate's queue. With
/// late frames discarded, a frame that arrives while the delegate still holds the one before is
/// dropped. Any queue.
class AVCaptureVideoDataOutput : public AVCaptureOutput,
                                 public std::enable_shared_from_this<AVCaptureVideoDataOutput> {
public:
    static std::shared_ptr<AVCaptureVideoDataOutput> create() {
        return std::make_shared<AVCaptureVideoDataOutput>();
    }
    void setSampleBufferDelegate(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
        std::shared_ptr<DispatchQueue> queue);
    std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
    std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;
    /// Only CVPixelBuffer::kCVPixelFormatType_32BGRA is offered.
    void setPixelFormatType(uint32_t format) { m_pixelFormat = format; }
    uint32_t pixelFormatType() const { return m_pixelFormat; }
    bool alwaysDiscardsLateVideoFrames() const { return m_discardsLate; }
    void setAlwaysDiscardsLateVideoFrames(bool discards) { m_discardsLate = discards; }
    /// Frames dropped because the delegate was still busy.
    uint64_t droppedFrameCount() const { return m_dropped; }

    /// The session's way in: queues the frame for the delegate, or drops it.
    void deliver(const CMSampleBuffer& sample);

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> m_delegate;
    std::shared_ptr<DispatchQueue> m_queue;
    std::atomic<uint32_t> m_pixelFormat {CVPixelBuffer::kCVPixelFormatType_32BGRA};
    std::atomic<bool> m_discardsLate {true};
    std::atomic<bool> m_inFlight {false};
    std::atomic<uint64_t> m_dropped {0};
};

/// Takes JPEG stills of the session's camera on a queue of its own. Any queue.
class AVCaptureStillImageOutput : public AVCaptureOutput {
public:
    using Handler
        = std::function<void(std::optional<CMSampleBuffer> sampleBuffer, std::optional<Error> error)>;
    static std::shared_ptr<AVCaptureStillImageOutput> create() {
        return std::make_shared<AVCaptureStillImageOutput>();
    }
    void setOutputCodec(std::string codec) { m_codec = std::move(codec); }
    /// The still arrives on the output's queue: JPEG data tagged with the connection's
    /// orientation, or an error when the session does not run or has no camera.
    void captureStillImageAsynchronouslyFromConnection(
        std::shared_ptr<AVCaptureConnection> connection, Handler handler);
    static std::shared_ptr<const std::vector<uint8_t>> jpegStillImageNSDataRepresentation(
        const CMSampleBuffer& sample);

private:
    std::string m_codec {AVVideoCodecJPEG};
    std::shared_ptr<DispatchQueue> m_queue {DispatchQueue::createSerial("AVCaptureStillImageQueue")};
};

/// Feeds a camera's frames to its outputs at 25 frames a second (the kit clock) while it runs,
/// in the 640 x 480 preset. Inputs and outputs are added before or between runs. Frames are
/// read on the session's own queue. Any queue.
class AVCaptureSession : public std::enable_shared_from_this<AVCaptureSession> {
public:
    static constexpr double kFrameInterval = 1.0 / 25;

    static std::shared_ptr<AVCaptureSession> create() { return std::make_shared<AVCaptureSession>(); }
    ~AVCaptureSession();

    void setSessionPreset(std::string preset) { m_preset = std::move(preset); }
    const std::string& sessionPreset() const { return m_preset; }

    bool canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const;
    void addInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
    std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs() const;
    bool canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) const;
    void addOutput(const std::shared_ptr<AVCaptureOutput>& output);
    std::vector<std::shared_ptr<AVCaptureOutput>> outputs() const;

    void beginConfiguration() { }
    void commitConfiguration() { }
    void startRunning();
    /// Stops the frames (the next frame's timer goes); a frame already handed to a delegate's
    /// queue still arrives.
    void stopRunning();
    bool isRunning() const { return m_running; }

    /// Reads one frame now and hands it to the outputs and frame watchers (tests and the
    /// frame timer); false when the session does not run or the camera gives no frame.
    bool deliverFrame();
    /// The next frame of the session's camera without handing it on (stills); null without one.
    std::shared_ptr<const CVPixelBuffer> currentFrame() const;
    /// Called on the session's queue with every frame it reads (the live picture).
    void setFrameWatcher(std::function<void(const std::shared_ptr<const CVPixelBuffer>&)> watcher);

private:
    void scheduleTick(uint64_t generation);

    mutable std::mutex m_mutex;
    std::string m_preset {AVCaptureSessionPreset640x480};
    std::vector<std::shared_ptr<AVCaptureDeviceInput>> m_inputs;
    std::vector<std::shared_ptr<AVCaptureOutput>> m_outputs;
    std::function<void(const std::shared_ptr<const CVPixelBuffer>&)> m_watcher;
    std::atomic<bool> m_running {false};
    std::atomic<uint64_t> m_generation {0};
    std::shared_ptr<DispatchTimer> m_tick; // the next frame's; under m_mutex
    std::shared_ptr<DispatchQueue> m_queue {DispatchQueue::createSerial("AVCaptureSessionQueue")};
};
