// The MDX library is filled in by the reader and the engine; this unit keeps the target non-empty.
namespace lumi::mdx {
int libraryVersion() { return 1; }
} // namespace lumi::mdx
