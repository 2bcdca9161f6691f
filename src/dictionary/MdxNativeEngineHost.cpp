// The engine host over the native engine of src/mdx.
#include "dictionary/MdxEngineHost.h"

namespace lumi {

MdxEngineHost* makeNativeMdxEngineHost(QObject*) { return nullptr; }

} // namespace lumi
