nexil_bench(frame_loop DEPS nexil_engine_scene)
