lw_add_gtest(namecache_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_domainnamecache.cpp LIBS lw_namecache)
lw_add_gtest(namecache_pool SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_asyncdnslookup.cpp LIBS lw_namecache)
