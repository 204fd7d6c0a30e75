#pragma once

#include <memory>
#include <string>

class VTSearchIndex;
class VTSearchResult;

// What a screen hears from the search index it looks after.
class VTSearchIndexDelegate {
public:
    virtual ~VTSearchIndexDelegate() = default;
    // Once per completed search that was not overtaken by a newer one, on the
    // main thread: the result with its first hits loaded, and the search
    // text as typed.
    virtual void didSearch_result_query(VTSearchIndex& index, const std::shared_ptr<VTSearchResult>& result,
                                        const std::string& query) {
        (void)index;
        (void)result;
        (void)query;
    }
};
