// Where the frames of A and B come from: a file (picture or clip) or a
// picture drawn by the program.
#pragma once

#include <memory>
#include <string>

#include "media_input.h"
#include "picture.h"

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual std::string name() const = 0;
    virtual bool still() const = 0;
    virtual int nativeWidth() const = 0;
    virtual int nativeHeight() const = 0;
    virtual AVRational frameRate() const = 0;
    virtual double duration() const = 0;  // seconds; 0 for a still
    virtual void SetOutputSize(int width, int height) = 0;
    virtual const Picture& FrameAt(double seconds) = 0;
};

class FileSource : public FrameSource {
public:
    explicit FileSource(const std::string& path) : input_(path) {}
    std::string name() const override { return input_.path(); }
    bool still() const override { return input_.still(); }
    int nativeWidth() const override { return input_.nativeWidth(); }
    int nativeHeight() const override { return input_.nativeHeight(); }
    AVRational frameRate() const override { return input_.frameRate(); }
    double duration() const override { return input_.duration(); }
    void SetOutputSize(int width, int height) override { input_.SetOutputSize(width, height); }
    const Picture& FrameAt(double seconds) override { return input_.FrameAt(seconds); }

private:
    MediaInput input_;
};

// A still picture; it must already have the output size.
class PictureSource : public FrameSource {
public:
    PictureSource(std::string name, Picture picture) : name_(std::move(name)), picture_(std::move(picture)) {}
    std::string name() const override { return name_; }
    bool still() const override { return true; }
    int nativeWidth() const override { return picture_.width; }
    int nativeHeight() const override { return picture_.height; }
    AVRational frameRate() const override { return {25, 1}; }
    double duration() const override { return 0; }
    void SetOutputSize(int width, int height) override {
        if (width != picture_.width || height != picture_.height) throw UserError(name_ + ": cannot be resized");
    }
    const Picture& FrameAt(double) override { return picture_; }

private:
    std::string name_;
    Picture picture_;
};
