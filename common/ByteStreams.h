#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>

// Where bytes come from, front to back. A read may deliver fewer bytes than
// asked for without being at the end (a pipe, a device, a socket): only a read
// that delivers 0 bytes marks the end.
class TByteSource
{
public:
  virtual ~TByteSource() = default;

  // Up to Size bytes into Data: the number delivered, 0 at the end, -1 on a
  // failure, whose errno Error() then gives.
  [[nodiscard]] virtual std::int64_t Read(void* Data, std::int64_t Size) = 0;

  // Read without the copy where the source holds the bytes in memory itself:
  // up to Size bytes, counted as Read counts them; Data points at them. A
  // source that lends sets Data into its own memory; any other reads into
  // Buffer and sets Data to Buffer. Lent bytes stay valid until the next
  // call on the source and are never written to.
  [[nodiscard]] virtual std::int64_t ReadOrLend(void* Buffer, std::int64_t Size, const void*& Data)
  {
    Data = Buffer;
    return Read(Buffer, Size);
  }

  [[nodiscard]] int Error() const { return FError; }

protected:
  int FError = 0;
};

// Where bytes go. A write takes all of its bytes or fails: a short write is a
// failure, never a partial success.
class TByteSink
{
public:
  virtual ~TByteSink() = default;

  // Writes all Size bytes; false on a failure, whose errno Error() then gives.
  [[nodiscard]] virtual bool Write(const void* Data, std::int64_t Size) = 0;

  [[nodiscard]] int Error() const { return FError; }

protected:
  int FError = 0;
};

// Reads until Size bytes arrived or the source ended: the number delivered
// (less than Size only at the end), or -1 on a failure.
[[nodiscard]] std::int64_t ReadFully(TByteSource& Source, void* Data, std::int64_t Size);

// A file descriptor read from its current position. The descriptor stays the
// caller's: it is neither closed nor repositioned here.
class TFdSource : public TByteSource
{
public:
  explicit TFdSource(int Fd) : FFd(Fd) {}
  [[nodiscard]] std::int64_t Read(void* Data, std::int64_t Size) override;

private:
  int FFd;
};

// A file descriptor written at its current position, looping over short
// writes and EINTR. The descriptor stays the caller's.
class TFdSink : public TByteSink
{
public:
  explicit TFdSink(int Fd) : FFd(Fd) {}
  [[nodiscard]] bool Write(const void* Data, std::int64_t Size) override;

private:
  int FFd;
};

// A source that also knows its size and can move its read position: a
// regular file or a block of memory. Positions count bytes from the start.
class TSeekableSource : public TByteSource
{
public:
  // The size in bytes, or -1 on a failure.
  virtual std::int64_t Size() = 0;
  // The read position, or -1 on a failure.
  virtual std::int64_t Position() = 0;
  // Moves the read position to Pos (0 or more; reads past the end deliver
  // nothing). False on a failure, and for a negative Pos (EINVAL).
  [[nodiscard]] virtual bool Seek(std::int64_t Pos) = 0;
};

// A regular file read through its descriptor; reading and seeking move the
// descriptor's own offset. The descriptor stays the caller's.
class TFileSource : public TSeekableSource
{
public:
  explicit TFileSource(int Fd) : FFd(Fd) {}
  [[nodiscard]] std::int64_t Read(void* Data, std::int64_t Size) override;
  std::int64_t Size() override;
  std::int64_t Position() override;
  [[nodiscard]] bool Seek(std::int64_t Pos) override;

private:
  int FFd;
};

// A block of memory read from its start; the memory must outlive the source.
class TMemorySource : public TSeekableSource
{
public:
  TMemorySource(const void* Data, std::int64_t Size) : FData(static_cast<const char*>(Data)), FSize(Size) {}
  explicit TMemorySource(const QByteArray& Data) : TMemorySource(Data.constData(), Data.size()) {}
  TMemorySource(QByteArray&&) = delete;

  [[nodiscard]] std::int64_t Read(void* Data, std::int64_t Size) override;
  // Lends its memory.
  [[nodiscard]] std::int64_t ReadOrLend(void* Buffer, std::int64_t Size, const void*& Data) override;
  std::int64_t Size() override { return FSize; }
  std::int64_t Position() override { return FPos; }
  [[nodiscard]] bool Seek(std::int64_t Pos) override;
  // Bytes not read yet.
  std::int64_t Remaining() const { return std::max<std::int64_t>(FSize - FPos, 0); }

private:
  const char* FData;
  std::int64_t FSize;
  std::int64_t FPos = 0;
};

// Appends to a byte array that the caller owns and that must outlive the sink.
class TMemorySink : public TByteSink
{
public:
  explicit TMemorySink(QByteArray& Dest) : FDest(Dest) {}
  [[nodiscard]] bool Write(const void* Data, std::int64_t Size) override;

private:
  QByteArray& FDest;
};
