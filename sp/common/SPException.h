#pragma once
// The base exception of the object-oriented service processor libraries: a
// 32-bit error code and a text. Defined wholly here, so every library that
// throws or catches it carries its members.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

class SPException : public std::exception {
public:
    // Code alone: the text is the default "SPException".
    explicit SPException(uint32_t code) : errcode(code), errinfo(kDefaultText) {}
    SPException(uint32_t code, const std::string& text) : errcode(code), errinfo(text) {}
    // A code made of a module identifier (high 16 bits) and a detail (low
    // 16 bits): 0x1e0001 is module 0x1e, detail 1.
    SPException(int moduleId, uint32_t detail)
        : errcode((static_cast<uint32_t>(moduleId) << 16) | (detail & 0xffffu)), errinfo(kDefaultText)
    {
    }
    SPException(const SPException&) = default;
    SPException& operator=(const SPException&) = default;
    ~SPException() override = default;

    const char* what() const noexcept override { return errinfo.c_str(); }
    uint32_t getErrCode() const { return errcode; }
    uint32_t getModuleId() const { return errcode >> 16; }
    uint32_t getErrDetail() const { return errcode & 0xffffu; }
    int32_t getErrDetailSigned() const { return static_cast<int16_t>(errcode & 0xffffu); }

    // Puts "FAULT at file(line): function()" in front of the text, or in
    // place of the default text.
    void setFaultPoint(const char* file, const char* function, int line)
    {
        char buf[512];
        std::snprintf(buf, sizeof buf, "FAULT at %s(%d): %s()", file ? file : "(null)", line,
                      function ? function : "(null)");
        if (errinfo == kDefaultText) {
            errinfo = buf;
        } else {
            errinfo = std::string(buf) + " " + errinfo;
        }
    }

protected:
    static constexpr const char* kDefaultText = "SPException";
    uint32_t errcode;
    std::string errinfo;
};
