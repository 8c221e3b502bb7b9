nexil_bench(lua_binding DEPS nexil_engine_lua)
