#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QTemporaryFile>
#include <memory>
#include <utility>
#include <vector>

// The CSV text of one dataset, which the document carries after the dataset's rows.
// Written into the document's text, it is kept in memory while small and moved to a
// temporary file once it grows, so a long report does not hold its rows twice in
// memory. For the document's tree (TTarget::Block), it grows in one block of the large
// XML block allocator that becomes the CDATA node's text as it stands: its rows then
// end in LF alone, as the parser would have made of the CR LF in the text.
class TCsvSpool {
public:
    enum class TTarget { File, Block };
    explicit TCsvSpool(TTarget target = TTarget::File, qint64 memoryLimit = 256 * 1024);
    explicit TCsvSpool(qint64 memoryLimit) : TCsvSpool(TTarget::File, memoryLimit) {}
    ~TCsvSpool();
    TCsvSpool(const TCsvSpool&) = delete;
    TCsvSpool& operator=(const TCsvSpool&) = delete;

    QByteArray& Buffer() { return buffer_; }
    // What ends each row.
    const char* RowEnd() const { return target_ == TTarget::File ? "\r\n" : "\n"; }
    // Moves the buffer to the temporary file or the block once it passed the memory
    // limit; false when the file cannot be written or the block not grown.
    bool Spill();
    // Writes everything collected to `out` and starts empty again (TTarget::File).
    bool CopyTo(QIODevice& out);
    // Everything collected, NUL-terminated, for LargeXmlBlockFree (TTarget::Block); null
    // when nothing was collected. Starts empty again. False when the block cannot grow.
    bool TakeBlock(char*& block, qsizetype& length);
    const QString& ErrorString() const { return error_; }

private:
    bool AppendToBlock(const char* text, qsizetype length);

    TTarget target_;
    qint64 memoryLimit_;
    QByteArray buffer_;
    std::unique_ptr<QTemporaryFile> file_;
    char* block_ = nullptr;
    qsizetype blockLength_ = 0;
    qsizetype blockCapacity_ = 0;
    QString error_;
};

// The CSV texts of a document built as a tree, in document order (null for an empty
// one); each is freed with the list unless taken.
class TCsvSections {
public:
    TCsvSections() = default;
    ~TCsvSections();
    TCsvSections(const TCsvSections&) = delete;
    TCsvSections& operator=(const TCsvSections&) = delete;

    void Add(char* text) { texts_.push_back(text); }
    std::size_t Count() const { return texts_.size(); }
    char* Take(std::size_t index) { return std::exchange(texts_[index], nullptr); }

private:
    std::vector<char*> texts_;
};
